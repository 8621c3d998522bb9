// Where the desktop program keeps its settings, as a user starts it: from the menu (in the home
// directory, without a Brisklet.ini there), in a directory that has one, or told the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

// Runs the program in start until it has drawn its windows into pictures and ended by itself (it
// saves its settings at the end as at any end), and tells whether it held the lock beside settings:
// the lock file stays, with the holder's process id.
bool RunIn(const std::string &home, const std::string &start, QStringList arguments,
           const std::string &settings)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home + "/.config"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(start));
    arguments << QStringLiteral("--screenshots") << QString::fromStdString(home + "/shots");
    program.start(QStringLiteral(BRISKLET_EXE), arguments);
    if (!program.waitForStarted(10000))
        return false;
    const std::string pid = std::to_string(program.processId()) + "\n";
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished(5000);
        return false;
    }
    return program.exitStatus() == QProcess::NormalExit && ReadFile(settings + ".lock") == pid;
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
    ASSERT_TRUE(RunIn(home, start, {}, config));
    EXPECT_TRUE(ReadFile(config).find("[Output]\nDestination Directory=" + home + "/Downloads/\n") !=
                std::string::npos)
        << ReadFile(config);
    EXPECT_EQ(Mode(config), 0600u);
    EXPECT_EQ(Mode(config + ".lock"), 0600u);
    EXPECT_EQ(Mode(home + "/.config/brisklet"), 0700u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(start + "/Brisklet.ini")));

    // Where a Brisklet.ini is, it is the one, as for every earlier version.
    WriteFile(start + "/Brisklet.ini", "[Files]\n0=http://example.org/kept.zip\n");
    ASSERT_TRUE(RunIn(home, start, {}, start + "/Brisklet.ini"));
    EXPECT_NE(ReadFile(start + "/Brisklet.ini").find("0=http://example.org/kept.zip\n"), std::string::npos);

    // Told the file.
    ASSERT_TRUE(RunIn(home, start, {QStringLiteral("--settings"), QStringLiteral("other.ini")},
                      start + "/other.ini"));
    EXPECT_NE(ReadFile(start + "/other.ini").find("[Output]\n"), std::string::npos);
    EXPECT_EQ(Mode(start + "/other.ini"), 0600u);
}
