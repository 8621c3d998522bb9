// Where the desktop program keeps its settings, as a user starts it: from the menu (in the home
// directory, without a Brisklet.ini there), in a directory that has one, or told the file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "support/Files.h"

namespace {

mode_t Mode(const std::string &path)
{
    struct stat info
    {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Starts the program in start, waits until it holds the lock beside settings (it then runs on that
// file), ends it as logging out would, and tells whether the lock came.
bool StartAndEnd(const std::string &home, const std::string &start, const QStringList &arguments,
                 const std::string &settings)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home + "/.config"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(start));
    program.start(QStringLiteral(BRISKLET_EXE), arguments);
    bool locked = false;
    for (int i = 0; i < 300 && !locked && program.state() == QProcess::Running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        locked = ReadFile(settings + ".lock") == std::to_string(program.processId()) + "\n";
    }
    if (program.state() == QProcess::Running)
        kill(static_cast<pid_t>(program.processId()), SIGTERM);
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    return locked;
}

} // namespace

TEST(DesktopSettings, TheStartDirectorysFileElseTheConfigurationDirectorysMadeForTheOwner)
{
    QTemporaryDir dir;
    const std::string home = dir.path().toStdString();
    const std::string start = home + "/start";
    QDir().mkpath(QString::fromStdString(start));
    const std::string config = home + "/.config/brisklet/Brisklet.ini";

    // As from the menu: no Brisklet.ini where it starts.
    ASSERT_TRUE(StartAndEnd(home, start, {}, config));
    EXPECT_TRUE(ReadFile(config).find("[Output]\nDestination Directory=" + home + "/Downloads/\n") !=
                std::string::npos)
        << ReadFile(config);
    EXPECT_EQ(Mode(config), 0600u);
    EXPECT_EQ(Mode(config + ".lock"), 0600u);
    EXPECT_EQ(Mode(home + "/.config/brisklet"), 0700u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(start + "/Brisklet.ini")));

    // Where a Brisklet.ini is, it is the one, as for every earlier version.
    WriteFile(start + "/Brisklet.ini", "[Files]\n0=http://example.org/kept.zip\n");
    ASSERT_TRUE(StartAndEnd(home, start, {}, start + "/Brisklet.ini"));
    EXPECT_NE(ReadFile(start + "/Brisklet.ini").find("0=http://example.org/kept.zip\n"), std::string::npos);

    // Told the file.
    ASSERT_TRUE(StartAndEnd(home, start, {QStringLiteral("--settings"), QStringLiteral("other.ini")},
                            start + "/other.ini"));
    EXPECT_NE(ReadFile(start + "/other.ini").find("[Output]\n"), std::string::npos);
    EXPECT_EQ(Mode(start + "/other.ini"), 0600u);
}
