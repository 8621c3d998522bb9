/*
 * Runs the built brisklet-batch executable (named by BRISKLET_BATCH_EXE) inside a QTemporaryDir
 * and reads back what it leaves there. The constructor creates home/Downloads. Environment derives
 * the child's environment from the system's: it moves HOME and XDG_CONFIG_HOME inside the
 * directory and drops the credential and proxy variables. Run and Start launch the child with that
 * environment and working directory. Read, Write, Exists and the two ini readers take paths
 * relative to the same directory, which lives as long as the TBatchDir.
 */
#include "BatchProcess.h"

#include <fstream>
#include <sstream>

#include <QDir>

#include "manager/ProxyChoice.h"
#include "support/Files.h"

TBatchDir::TBatchDir()
{
    // The temporary HOME gets a Downloads directory before any run, so a run with no --dest has an
    // existing default destination.
    QDir(Temp.path()).mkpath(QStringLiteral("home/Downloads"));
}

std::string TBatchDir::Path() const
{
    // The trailing slash lets File join a relative name by plain concatenation.
    return Temp.path().toStdString() + "/";
}

QProcessEnvironment TBatchDir::Environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(Path() + "home"));
    // Both are inside the directory, so a run never reads or writes the user's real configuration.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(Path() + "home/.config"));
    // Credentials and proxy variables from the shell that started the tests are dropped. A case
    // sets them again through Run's env map, which is applied after this.
    env.remove(QStringLiteral("BRISKLET_USER"));
    env.remove(QStringLiteral("BRISKLET_PASSWORD"));
    for (const char *name : ProxyVariableNames)
        env.remove(QString::fromUtf8(name));
    return env;
}

void TBatchDir::Start(QProcess &process, const std::vector<std::string> &args) const
{
    QStringList list;
    for (const auto &arg : args)
        list << QString::fromStdString(arg);
    process.setWorkingDirectory(Temp.path());
    process.setProcessEnvironment(Environment());
    // Standard input is the null device, so a child reading it gets end of input at once instead
    // of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(BRISKLET_BATCH_EXE), list);
}

TBatchDir::TRun TBatchDir::Run(const std::vector<std::string> &args,
                               const std::map<std::string, std::string> &env, int timeoutMs,
                               const std::optional<std::string> &input) const
{
    QProcess process;
    QProcessEnvironment environment = Environment();
    // These inserts come after Environment's removals, so a case can put back a removed variable
    // or override a system value.
    for (const auto &[name, value] : env)
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    QStringList list;
    for (const auto &arg : args)
        list << QString::fromStdString(arg);
    process.setWorkingDirectory(Temp.path());
    process.setProcessEnvironment(environment);
    // With input, standard input stays a pipe. It is filled after start, and closing the write
    // channel then gives the child end of input; without the close, a child reading to the end
    // would wait until the timeout.
    if (!input)
        process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(BRISKLET_BATCH_EXE), list);
    if (input) {
        process.write(input->data(), static_cast<qint64>(input->size()));
        process.closeWriteChannel();
    }
    TRun run;
    // A run that outlives timeoutMs is killed, and up to 5000 ms more is spent waiting, so that
    // its status and output can still be read.
    if (!process.waitForFinished(timeoutMs)) {
        run.TimedOut = true;
        process.kill();
        process.waitForFinished(5000);
    }
    // A crash or a kill gives -1, the same value TRun starts with, never a real exit code.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Err = process.readAllStandardError().toStdString();
    run.Out = process.readAllStandardOutput().toStdString();
    return run;
}

std::string TBatchDir::Read(const std::string &name) const
{
    return ReadFile(File(name));
}

void TBatchDir::Write(const std::string &name, const std::string &bytes) const
{
    WriteFile(File(name), bytes);
}

bool TBatchDir::Exists(const std::string &name) const
{
    return QFile::exists(QString::fromStdString(File(name)));
}

// Collects the text after the first "=" of each line inside the section, dropping the keys. A
// trailing CR is removed so CRLF files read the same. Lines without "=" are ignored, so "k=v=w"
// gives "v=w".
std::vector<std::string> TBatchDir::IniValues(const std::string &section) const
{
    std::istringstream text(Read("Brisklet.ini"));
    std::vector<std::string> values;
    std::string line;
    bool inside = false;
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Every header line sets inside again, so the next section ends the collection.
            inside = line == "[" + section + "]";
            continue;
        }
        const size_t equals = line.find('=');
        if (inside && equals != std::string::npos)
            values.push_back(line.substr(equals + 1));
    }
    return values;
}

// Returns the first line of the section that starts with key followed by "=". Because the "=" is
// part of the match, key "Port" does not match "Ports=2". A missing file, section or key gives "",
// the same as an empty value.
std::string TBatchDir::IniValue(const std::string &section, const std::string &key) const
{
    std::istringstream text(Read("Brisklet.ini"));
    std::string line;
    bool inside = false;
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[')
            inside = line == "[" + section + "]";
        else if (inside && line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    }
    return std::string();
}

std::string FtpURL(const TVsftpdServer &ftp, const std::string &relativePath)
{
    return "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + ftp.Root() + "/" + relativePath;
}
