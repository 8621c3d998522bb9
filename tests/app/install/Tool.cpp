/*
 * Runs outside tools for the tests and lists installed files. RunTool waits up to ten seconds for
 * a start and sixty for an end, killing an overrun; FilesUnder lists files relative to the
 * directory, sorted.
 */
#include "Tool.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QProcess>

TToolRun RunTool(const std::string &program, const std::vector<std::string> &args)
{
    QStringList list;
    for (const auto &arg : args)
        list << QString::fromStdString(arg);
    QProcess process;
    // A tool that reads input meets end of file instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QString::fromStdString(program), list);
    TToolRun run;
    run.Started = process.waitForStarted(10000);
    if (!run.Started)
        return run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    // A crashed or killed process reports -1.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput().toStdString();
    run.Err = process.readAllStandardError().toStdString();
    return run;
}

std::vector<std::string> FilesUnder(const std::string &dir)
{
    const QDir root(QString::fromStdString(dir));
    std::vector<std::string> files;
    // Dot files and special files are included; directories themselves are not listed.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.push_back(root.relativeFilePath(it.next()).toStdString());
    std::sort(files.begin(), files.end());
    return files;
}
