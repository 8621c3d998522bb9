/*
 * Checks how the settings file and the user's directories are found. The desktop settings file is
 * chosen between the start directory and the configuration directory. The download directory is
 * parsed from user-dirs.dirs text, and the directories are derived from HOME and XDG_CONFIG_HOME.
 * The settings directory is made with owner-only permissions. Files are built inside a
 * QTemporaryDir, the environment is changed only through TScopedEnv, and the global
 * SettingsFileName is saved and restored by hand.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <QTemporaryDir>

#include "settings/Globals.h"
#include "settings/SettingsLocation.h"
#include "settings/UserDirs.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"

namespace fs = std::filesystem;

// The desktop program keeps using a Brisklet.ini where it starts (every earlier version's file),
// and otherwise the one in the configuration directory.
TEST(SettingsLocation, DesktopUsesTheStartDirectorysFileWhenThereIsOne)
{
    QTemporaryDir dir;
    const std::string start = dir.path().toStdString() + "/";
    // The configuration path need not exist: the expected name is just the configuration directory
    // plus /brisklet/Brisklet.ini.
    const std::string config = "/home/jo/.config";
    const std::string configFile = "/home/jo/.config/brisklet/Brisklet.ini";
    EXPECT_EQ(DesktopSettingsFileName(start, config), configFile);

    // A directory named Brisklet.ini in the start directory does not count, so the configuration
    // file is still chosen.
    fs::create_directory(start + "Brisklet.ini");
    EXPECT_EQ(DesktopSettingsFileName(start, config), configFile) << "a directory of that name is no file";
    fs::remove(start + "Brisklet.ini");

    // elsewhere.ini is never written, so this link dangles; it is still taken, so the target of
    // the link need not exist.
    fs::create_symlink(start + "elsewhere.ini", start + "Brisklet.ini");
    EXPECT_EQ(DesktopSettingsFileName(start, config), start + "Brisklet.ini") << "a link is the user's file";
    fs::remove(start + "Brisklet.ini");

    WriteFile(start + "Brisklet.ini", "");
    EXPECT_EQ(DesktopSettingsFileName(start, config), start + "Brisklet.ini");
    // The start directory is passed without its trailing slash and the configuration directory
    // with one, and the result is the same, so both forms are accepted.
    EXPECT_EQ(DesktopSettingsFileName(dir.path().toStdString(), config + "/"), start + "Brisklet.ini");
}

// user-dirs.dirs as xdg-user-dirs writes it and as people edit it.
TEST(SettingsLocation, UserDirsTextIsReadAsXdgUserDirReadsIt)
{
    const std::string home = "/home/jo";
    const struct
    {
        const char *Text;
        std::optional<std::string> Download;
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/jo/Downloads"},
        {"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
         "/home/jo/Téléchargements"},
        {"XDG_DOWNLOAD_DIR=\"/srv/incoming/\"\r\n", "/srv/incoming"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/jo"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/jo/b"},
        {"  XDG_DOWNLOAD_DIR=\"$HOME/indented\"  \n", "/home/jo/indented"},
        {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"relative/dir\"\n", std::nullopt},
        {"#XDG_DOWNLOAD_DIR=\"$HOME/commented\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIRS=\"$HOME/other\"\n", std::nullopt},
        {"", std::nullopt},
    };
    // Each row is read for DOWNLOAD with home /home/jo. $HOME is replaced, and a trailing slash
    // and a CR are dropped. Blanks around the line are ignored, and the last assignment wins. An
    // unquoted value, a relative path, a commented line or a longer key name gives no value.
    for (const auto &c : cases)
        EXPECT_EQ(UserDirFromText(c.Text, "DOWNLOAD", home), c.Download) << c.Text;
}

TEST(SettingsLocation, DownloadAndConfigDirectoriesFollowTheEnvironment)
{
    QTemporaryDir dir;
    const std::string home = dir.path().toStdString();
    // HOME points at the temporary directory, so no real user-dirs.dirs is read.
    TScopedEnv homeVariable("HOME", home);
    {
        // Set only inside this block; the relative value goes away when the block ends.
        TScopedEnv config("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(UserConfigDirectory(), home + "/.config") << "a relative path is ignored";
        EXPECT_EQ(UserDownloadDirectory(), home + "/Downloads") << "without user-dirs.dirs";
    }
    // With an absolute XDG_CONFIG_HOME its trailing slash is dropped, and user-dirs.dirs is looked
    // for inside it.
    TScopedEnv config("XDG_CONFIG_HOME", home + "/cfg/");
    EXPECT_EQ(UserConfigDirectory(), home + "/cfg");
    fs::create_directory(home + "/cfg");
    WriteFile(home + "/cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
    EXPECT_EQ(UserDownloadDirectory(), home + "/Incoming");
    // The default destination is the download directory with a slash appended.
    EXPECT_EQ(DefaultDestinationDirectory(), home + "/Incoming/");
}

// The configuration directory is made for the settings file, readable by its owner only.
TEST(SettingsLocation, SettingsDirectoryIsMadeForItsOwnerOnly)
{
    QTemporaryDir dir;
    const std::string saved = SettingsFileName;
    // The ./ part is removed when the name is set, as the next check shows.
    SetSettingsFileName(dir.path().toStdString() + "/.config/./brisklet/Brisklet.ini");
    EXPECT_EQ(SettingsFileName, dir.path().toStdString() + "/.config/brisklet/Brisklet.ini");
    // An empty string means success; otherwise the result is the failure text.
    EXPECT_EQ(MakeSettingsDirectory(), "");
    // Both levels did not exist before, so both are made, each with mode 0700 in its permission
    // bits.
    for (const char *made : {"/.config", "/.config/brisklet"}) {
        struct stat info
        {};
        ASSERT_EQ(stat((dir.path().toStdString() + made).c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    EXPECT_EQ(MakeSettingsDirectory(), "") << "an existing directory is fine";

    WriteFile(dir.path().toStdString() + "/file", "");
    SetSettingsFileName(dir.path().toStdString() + "/file/brisklet/Brisklet.ini");
    // A regular file where a parent directory should be gives the system's ENOTDIR text.
    EXPECT_EQ(MakeSettingsDirectory(), "Not a directory");
    // SettingsFileName is a global, so the saved name is put back for later tests.
    SettingsFileName = saved;
}
