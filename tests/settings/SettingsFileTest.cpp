/*
 * Tests SaveSettings and LoadSettings, which move the settings globals, the URL and status lists,
 * and optional resume records between memory and the INI file named by the global
 * SettingsFileName. The fixture points that global at a fresh temporary directory and resets the
 * globals to values that differ from the defaults of a load, such as DebugLevel 0 and Timeout -1,
 * so a load that sets a global shows up. TGlobalsSnapshot copies the globals so one comparison
 * checks them all. The tests cover the exact saved text, defaults and range checks on load,
 * keeping unknown content, failed saves that leave the old file, symlinks, file modes and very
 * long lists.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <QTemporaryDir>

#include "settings/Globals.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "support/Files.h"
#include "util/Exception.h"

namespace fs = std::filesystem;

namespace {
// Holds one copy of each settings global compared here; the defaulted == compares them field by
// field, which needs == on TFontDesc and TFtpMode.
struct TGlobalsSnapshot
{
    std::string DestinationDirectory, ProxyServer, ProxyPort;
    int32_t DebugLevel;
    bool MonitorClipboard;
    std::string EMailName, EMailAddress, EMailHost;
    TFontDesc AppFont;
    std::string UserAgent;
    std::string TrustedCAFile;
    TFtpMode FtpMode;
    int32_t Timeout, Retries;
    bool LearnSizesAhead;
    int32_t SimultaneousTransfers;
    bool operator==(const TGlobalsSnapshot &) const = default;

    static TGlobalsSnapshot Take()
    {
        // Aggregate initialisation assigns in declaration order, so this list must follow the
        // fields one for one; a swap between two fields of the same type would still compile.
        return {::DestinationDirectory,
                ::ProxyServer,
                ::ProxyPort,
                ::DebugLevel,
                ::MonitorClipboard,
                ::EMailName,
                ::EMailAddress,
                ::EMailHost,
                ::AppFont,
                ::UserAgent,
                ::TrustedCAFile,
                ::FtpMode,
                ::Timeout,
                ::Retries,
                ::LearnSizesAhead,
                ::SimultaneousTransfers};
    }
};

class SettingsFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SettingsFileName = Dir.path().toStdString() + "/Brisklet.ini";
        // SettingsFileName is a global, so each test sets it anew here, and the globals start from
        // the same reset state.
        ResetGlobals();
    }

    // The values differ from what a load gives without a file (DebugLevel 1, MonitorClipboard
    // true, Timeout 60, Retries 3, SimultaneousTransfers 1), so a value that a load did not set
    // stays visible.
    static void ResetGlobals()
    {
        DestinationDirectory = ProxyServer = ProxyPort = EMailName = EMailAddress = EMailHost = UserAgent =
            TrustedCAFile = "";
        DebugLevel = 0;
        MonitorClipboard = false;
        LearnSizesAhead = false;
        SimultaneousTransfers = -1;
        AppFont = TFontDesc();
        Timeout = Retries = -1;
        FtpMode = fmActive;
    }

    // Returns the names in the temporary directory sorted, so a leftover file from a failed or
    // interrupted save shows up beside Brisklet.ini.
    std::vector<std::string> DirEntries() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(Dir.path().toStdString()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir Dir;
    // These are the lists passed to LoadSettings and SaveSettings by reference; loads replace
    // their contents.
    std::vector<std::string> URLs, Statuses;
};
} // namespace

TEST_F(SettingsFile, SavesEveryKeyInOrderAndLoadsItBack)
{
    DestinationDirectory = "/home/jo/dl/";
    ProxyServer = "proxy.example";
    ProxyPort = "8080";
    DebugLevel = 2;
    MonitorClipboard = false;
    EMailName = "Jo";
    EMailAddress = "jo@example.org";
    EMailHost = "mail.example.org";
    AppFont.Name = "DejaVu Sans";
    AppFont.PixelsPerInch = 120;
    AppFont.Color = 255;
    AppFont.Pitch = TFontDesc::fpFixed;
    // With 120 pixels per inch a height of -20 pixels saves as Size=12, since 20 × 72 / 120 = 12.
    AppFont.SetHeight(-20);
    // Italic with strike-out is saved as Style=10, and Pitch fpFixed as 2.
    AppFont.Style = TFontDesc::fsItalic | TFontDesc::fsStrikeOut;
    Timeout = 25;
    Retries = 0;
    UserAgent = "Mozilla/5.0 (compatible; Brisklet)";
    TrustedCAFile = "/home/jo/company-ca.pem";
    FtpMode = fmPassive;
    LearnSizesAhead = false;
    SimultaneousTransfers = 4;
    URLs = {"http://a.example/x", "ftp://b.example/y", "http://c.example/z"};
    Statuses = {"", "00:01:02", "Failed!"};
    SaveSettings(URLs, Statuses);

    // The whole file is compared, so sections come in this fixed order, Files and Status sit in
    // the middle, and booleans are written as 0 or 1.
    EXPECT_EQ(ReadFile(SettingsFileName),
              "[Output]\nDestination Directory=/home/jo/dl/\n"
              "[Proxy]\nServer=proxy.example\nPort=8080\n"
              "[Status Log]\nDebug Level=2\n"
              "[Options]\nMonitor Clipboard=0\n"
              "[Files]\n0=http://a.example/x\n1=ftp://b.example/y\n2=http://c.example/z\n"
              "[Status]\n0=\n1=00:01:02\n2=Failed!\n"
              "[EMail Config]\nName=Jo\nAddress=jo@example.org\nHost=mail.example.org\n"
              "[Brisklet Font]\nPixelsPerInch=120\nName=DejaVu Sans\nColor=255\n"
              "Pitch=2\nSize=12\nHeight=-20\nStyle=10\n"
              "[HTTP]\nUser Agent=Mozilla/5.0 (compatible; Brisklet)\n"
              "[TLS]\nCA File=/home/jo/company-ca.pem\n"
              "[FTP]\nMode=passive\n"
              "[Network]\nTimeout=25\nRetries=0\n"
              "[Batch]\nLearn Sizes Ahead=0\nSimultaneous Transfers=4\n");

    const auto saved = TGlobalsSnapshot::Take();
    // After the reset, only the load can bring the values back; the stale list contents must be
    // replaced, not appended to.
    ResetGlobals();
    std::vector<std::string> urls{"stale"}, statuses{"stale", "stale"};
    LoadSettings(urls, statuses);
    EXPECT_EQ(TGlobalsSnapshot::Take(), saved);
    EXPECT_EQ(urls, URLs);
    EXPECT_EQ(statuses, Statuses);
}

TEST_F(SettingsFile, EdgeCasesLoadAndSurviveASave)
{
    const std::string url300 = "http://host.example/" + std::string(280, 'u');
    const struct
    {
        const char *name;
        std::optional<std::string> file;
        // Each check runs twice: after the first load, and again after a save and a reload of what
        // was loaded, so defaults and corrections must also survive being written.
        std::function<void(const std::vector<std::string> &, const std::vector<std::string> &)> check;
    } cases[] = {
        {"no file", std::nullopt,
         [](const auto &urls, const auto &statuses) {
             // Without a file, the destination is the default directory with a trailing slash and
             // the text settings are empty.
             EXPECT_EQ(DestinationDirectory, DefaultDestinationDirectory());
             EXPECT_EQ(DestinationDirectory.back(), '/');
             EXPECT_EQ(ProxyServer + ProxyPort + EMailName + EMailAddress + EMailHost + UserAgent +
                           TrustedCAFile,
                       "");
             EXPECT_EQ(DebugLevel, 1);
             EXPECT_TRUE(MonitorClipboard);
             EXPECT_TRUE(LearnSizesAhead) << "a file of an earlier version learns sizes ahead";
             EXPECT_TRUE(urls.empty() && statuses.empty());
             // Without a file, the font is the main window's design font, whose values are spelled
             // out below.
             EXPECT_EQ(AppFont, MainWindowDesignFont());
             EXPECT_EQ(AppFont.Name, "Comic Sans MS");
             EXPECT_EQ(AppFont.Height, -12);
             EXPECT_EQ(AppFont.Size, 9);
             EXPECT_EQ(AppFont.Color, TFontDesc::clWindowText);
             EXPECT_EQ(Timeout, 60);
             EXPECT_EQ(Retries, 3);
             EXPECT_EQ(FtpMode, fmActive);
             EXPECT_EQ(SimultaneousTransfers, 1) << "a file of an earlier version runs one transfer";
         }},
        {"status shorter than files",
         "[Files]\n0=http://a/1\n1=http://a/2\n2=http://a/3\n[Status]\n0=Skipped\n",
         [](const auto &urls, const auto &statuses) {
             // Statuses are padded with empty strings up to the number of URLs.
             EXPECT_EQ(urls.size(), 3u);
             EXPECT_EQ(statuses, (std::vector<std::string>{"Skipped", "", ""}));
         }},
        {"status longer than files", "[Files]\n0=http://a/1\n[Status]\n0=\n1=Failed!\n2=Aborted\n",
         [](const auto &urls, const auto &statuses) {
             // Surplus statuses beyond the URLs are dropped.
             EXPECT_EQ(urls, (std::vector<std::string>{"http://a/1"}));
             EXPECT_EQ(statuses, (std::vector<std::string>{""}));
         }},
        {"keys stand in file order", "[Files]\n7=http://a/first\n2=http://a/second=x\n",
         [](const auto &urls, const auto &) {
             // URLs follow the keys' order in the file, not their numeric value, and an '=' inside
             // a value stays.
             EXPECT_EQ(urls, (std::vector<std::string>{"http://a/first", "http://a/second=x"}));
         }},
        {"url of 300 characters", "[Files]\n0=" + url300 + "\n",
         [&](const auto &urls, const auto &) {
             ASSERT_EQ(urls.size(), 1u);
             EXPECT_EQ(urls[0], url300.substr(0, 255));
         }},
        {"font section without style", "[Brisklet Font]\nName=Arial\nSize=20\n",
         [](const auto &, const auto &) { EXPECT_EQ(AppFont, MainWindowDesignFont()); }},
        {"style 5",
         "[Brisklet Font]\nPixelsPerInch=96\nName=Arial\nColor=0\nPitch=0\nSize=10\nHeight=-16\nStyle=5\n",
         [](const auto &, const auto &) {
             // A full font section is read here, unlike the case above without Style, which is
             // ignored so the design font stays. Size is derived, not read: a height of -16 at 96
             // pixels per inch gives 16 × 72 / 96 = 12, not the 10 in the file.
             EXPECT_EQ(AppFont.Name, "Arial");
             EXPECT_EQ(AppFont.Style, TFontDesc::fsBold | TFontDesc::fsUnderline);
             EXPECT_EQ(AppFont.Height, -16);
             EXPECT_EQ(AppFont.Size, 12);
         }},
        {"hexadecimal level", "[Status Log]\nDebug Level=0x2\n",
         [](const auto &, const auto &) { EXPECT_EQ(DebugLevel, 2); }},
        {"numbers that are not", "[Status Log]\nDebug Level=two\n[Options]\nMonitor Clipboard=off\n",
         [](const auto &, const auto &) {
             // Text that is no number takes the defaults: level 1 and clipboard monitoring on.
             EXPECT_EQ(DebugLevel, 1);
             EXPECT_TRUE(MonitorClipboard);
         }},
        // A bound switched off or out of range by hand takes the default, so no wait is endless.
        {"network values out of range", "[Network]\nTimeout=0\nRetries=101\n",
         [](const auto &, const auto &) {
             // A timeout of 0 and 101 retries are both rejected and fall back to 60 and 3.
             EXPECT_EQ(Timeout, 60);
             EXPECT_EQ(Retries, 3);
         }},
        {"network values at their limits", "[Network]\nTimeout=86400\nRetries=0\n",
         [](const auto &, const auto &) {
             // 86400 seconds and 0 retries are accepted. In the cases that follow, 16 simultaneous
             // transfers are kept, while 0, 17 and "four" give 1.
             EXPECT_EQ(Timeout, 86400);
             EXPECT_EQ(Retries, 0);
         }},
        {"simultaneous transfers at the top", "[Batch]\nSimultaneous Transfers=16\n",
         [](const auto &, const auto &) { EXPECT_EQ(SimultaneousTransfers, 16); }},
        {"simultaneous transfers none", "[Batch]\nSimultaneous Transfers=0\n",
         [](const auto &, const auto &) { EXPECT_EQ(SimultaneousTransfers, 1); }},
        {"simultaneous transfers too many", "[Batch]\nSimultaneous Transfers=17\n",
         [](const auto &, const auto &) { EXPECT_EQ(SimultaneousTransfers, 1); }},
        {"simultaneous transfers not a number", "[Batch]\nSimultaneous Transfers=four\n",
         [](const auto &, const auto &) { EXPECT_EQ(SimultaneousTransfers, 1); }},
        {"ftp mode in any case", "[FTP]\nMode= Passive \n",
         [](const auto &, const auto &) { EXPECT_EQ(FtpMode, fmPassive); }},
        {"ftp mode of a later version", "[FTP]\nMode=extended\n",
         [](const auto &, const auto &) { EXPECT_EQ(FtpMode, fmActive); }},
        {"level kept as read", "[Status Log]\nDebug Level=7\n[Options]\nMonitor Clipboard=0\n",
         [](const auto &, const auto &) {
             // The cases before this one read " Passive " as passive, so the mode is trimmed and
             // matched in any case, while an unknown "extended" gives active. Here a level of 7
             // and a clipboard flag of 0 are kept as read.
             EXPECT_EQ(DebugLevel, 7);
             EXPECT_FALSE(MonitorClipboard);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file, since the previous case's save would otherwise be
        // loaded; the "no file" case writes none.
        fs::remove(SettingsFileName);
        if (c.file)
            WriteFile(SettingsFileName, *c.file);
        ResetGlobals();
        LoadSettings(URLs, Statuses);
        c.check(URLs, Statuses);

        // The snapshot and list copies are taken before saving, so the reload is compared with
        // what the first load produced.
        const auto loaded = TGlobalsSnapshot::Take();
        const auto urls = URLs, statuses = Statuses;
        SaveSettings(URLs, Statuses);
        ResetGlobals();
        LoadSettings(URLs, Statuses);
        EXPECT_EQ(TGlobalsSnapshot::Take(), loaded);
        EXPECT_EQ(URLs, urls);
        EXPECT_EQ(Statuses, statuses);
        c.check(URLs, Statuses);
    }
}

TEST_F(SettingsFile, FirstSaveOfAnEmptyListHasNoListSectionsAndDeletingAllRemovesThem)
{
    // Loading with no file gives empty lists, so this first save writes no Files or Status
    // section; the font Style of the design font is written as 0.
    LoadSettings(URLs, Statuses);
    SaveSettings(URLs, Statuses);
    auto ini = std::make_unique<TIniFile>(SettingsFileName);
    EXPECT_EQ(ini->ReadSections(),
              (std::vector<std::string>{"Output", "Proxy", "Status Log", "Options", "EMail Config",
                                        "Brisklet Font", "HTTP", "TLS", "FTP", "Network", "Batch"}));
    EXPECT_EQ(ini->ReadString("Brisklet Font", "Style", "?"), "0");

    // The lists are saved once so both sections exist. Saving them again as empty lists must then
    // remove Files and Status, not leave empty sections or old entries behind.
    SaveSettings({"http://a/1", "http://a/2"}, {"", "Skipped"});
    EXPECT_TRUE(TIniFile(SettingsFileName).SectionExists("Files"));
    LoadSettings(URLs, Statuses);
    URLs.clear();
    Statuses.clear();
    SaveSettings(URLs, Statuses);
    ini = std::make_unique<TIniFile>(SettingsFileName);
    EXPECT_FALSE(ini->SectionExists("Files"));
    EXPECT_FALSE(ini->SectionExists("Status"));
}

TEST_F(SettingsFile, KeepsWhatItDoesNotKnow)
{
    WriteFile(SettingsFileName, "; settings of Jo\r\n"
                                "[Mine]\r\n"
                                "foo=bar\r\n"
                                "\r\n"
                                "[Files]\r\n"
                                "0=http://old/1\r\n"
                                "[Output]\r\n"
                                "; where the files go\r\n"
                                "Destination Directory=/old/\r\n"
                                "Extra Key=kept\r\n");
    LoadSettings(URLs, Statuses);
    DestinationDirectory = "/new/";
    URLs.push_back("http://new/2");
    Statuses.push_back("");
    SaveSettings(URLs, Statuses);
    const std::string text = ReadFile(SettingsFileName);
    // Everything before [Proxy] keeps its place: the leading comment, the unknown [Mine] section,
    // the blank line, the comment inside [Output] and Extra Key. Only the destination changes, and
    // CRLF becomes LF. [Files] no longer stands before [Output]; it is found later, followed
    // directly by [Status].
    EXPECT_EQ(text.substr(0, text.find("[Proxy]")), "; settings of Jo\n[Mine]\nfoo=bar\n\n"
                                                    "[Output]\n; where the files go\n"
                                                    "Destination Directory=/new/\nExtra Key=kept\n");
    EXPECT_NE(text.find("[Files]\n0=http://old/1\n1=http://new/2\n[Status]\n0=\n1=\n"), std::string::npos);
}

TEST_F(SettingsFile, FailedSaveRaisesAndLeavesTheOldFileUntouched)
{
    // Tests run as root, where permission bits do not stop a write. A file size limit makes the
    // write of the new text fail as a full disk would.
    SaveSettings({"http://a/1"}, {"Failed!"});
    const std::string before = ReadFile(SettingsFileName);
    std::vector<std::string> big(200, "http://host.example/" + std::string(100, 'x'));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ would end the process once the limit is passed; ignoring it makes the write fail
    // with an error instead.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 200 URLs of 120 characters make more than 24000 bytes, far beyond the 4096-byte limit, so
    // the new text cannot be written in full.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        SaveSettings(big, {});
    } catch (const Exception &e) {
        message = e.Message;
    }
    // The limit and the handler are restored right after the call, before the checks, so the rest
    // of this test and later tests write without the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, "Unable to write to " + SettingsFileName);
    EXPECT_EQ(ReadFile(SettingsFileName), before);
    // Besides the unchanged content, no other file is left in the directory after the failed save.
    EXPECT_EQ(DirEntries(), (std::vector<std::string>{"Brisklet.ini"}));
}

TEST_F(SettingsFile, UnusablePathsRaiseWithThePath)
{
    // A directory where the file should be: it can be neither read nor replaced.
    fs::create_directories(SettingsFileName + "/inside");
    try {
        LoadSettings(URLs, Statuses);
        ADD_FAILURE() << "loading a directory";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, "Unable to read " + SettingsFileName);
    }
    try {
        SaveSettings({"http://a/1"}, {""});
        ADD_FAILURE() << "saving over a directory";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, "Unable to write to " + SettingsFileName);
    }
    // The failed save neither removed nor replaced the directory or its contents.
    EXPECT_TRUE(fs::is_directory(SettingsFileName + "/inside"));
    EXPECT_EQ(DirEntries(), (std::vector<std::string>{"Brisklet.ini"}));

    // A directory that does not exist: loading gives defaults, saving fails.
    SettingsFileName = Dir.path().toStdString() + "/missing/Brisklet.ini";
    LoadSettings(URLs, Statuses);
    // SetUp set DebugLevel to 0, so 1 shows that the load applied defaults instead of failing.
    EXPECT_EQ(DebugLevel, 1);
    EXPECT_THROW(SaveSettings(URLs, Statuses), Exception);
}

TEST_F(SettingsFile, SaveReplacesTheFileThroughALinkAndKeepsItsMode)
{
    const std::string real = Dir.path().toStdString() + "/real.ini";
    WriteFile(real, "[Mine]\nfoo=bar\n");
    chmod(real.c_str(), 0640);
    // SettingsFileName becomes a link to real.ini, which has mode 0640 and holds a section unknown
    // to the settings.
    fs::create_symlink(real, SettingsFileName);
    SaveSettings({"http://a/1"}, {""});
    // After the save the name is still a link, and the target holds both the new list and the old
    // [Mine] section with unchanged permission bits.
    EXPECT_TRUE(fs::is_symlink(SettingsFileName));
    EXPECT_EQ(TIniFile(real).ReadString("Files", "0", "?"), "http://a/1");
    EXPECT_EQ(TIniFile(real).ReadString("Mine", "foo", "?"), "bar");
    struct stat st
    {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SettingsFile, HundredThousandEntriesRoundTrip)
{
    std::vector<std::string> urls, statuses;
    for (int i = 0; i < 100000; ++i) {
        urls.push_back("http://host.example/dir/file" + std::to_string(i) + ".zip");
        statuses.push_back(i % 3 == 0 ? "" : i % 3 == 1 ? "00:00:01" : "Failed!");
    }
    // The second save replaces a file that already holds 100000 entries in Files and Status.
    SaveSettings(urls, statuses);
    SaveSettings(urls, statuses);
    LoadSettings(URLs, Statuses);
    EXPECT_EQ(URLs, urls);
    EXPECT_EQ(Statuses, statuses);
}

TEST_F(SettingsFile, FileNameIsFixedFromTheCurrentDirectory)
{
    // The current directory is restored right after InitSettingsFileName, so the check and later
    // tests run from the original directory.
    const auto previous = fs::current_path();
    fs::current_path(Dir.path().toStdString());
    InitSettingsFileName();
    fs::current_path(previous);
    // canonical resolves any links in the temporary directory's path, so the expected name matches
    // the absolute path the function fixed.
    EXPECT_EQ(SettingsFileName, fs::canonical(Dir.path().toStdString()).string() + "/Brisklet.ini");
}

// What a partial HTTP file was fetched from survives a restart with its entry, and only with it.
TEST_F(SettingsFile, ResumeRecordsFollowTheirEntries)
{
    URLs = {"http://a/1", "http://a/2", "http://a/3"};
    Statuses = {"", "Failed!", "Aborted"};
    const TResumeRecords records = {
        {"http://a/1", {"\"v1\"", 1000}},
        {"http://a/3", {"Sun, 06 Nov 1994 08:49:37 GMT", -1}},
        {"http://gone/x", {"\"old\"", 5}},
    };
    SaveSettings(URLs, Statuses, &records);
    TIniFile ini(SettingsFileName);
    EXPECT_EQ(ini.ReadSection("Resume"), (std::vector<std::string>{"0.URL", "0.Validator", "0.Total", "2.URL",
                                                                   "2.Validator", "2.Total"}));
    // The stale entry must be gone after the load, so loading replaces the records instead of
    // merging.
    TResumeRecords loaded{{"stale", {}}};
    LoadSettings(URLs, Statuses, &loaded);
    EXPECT_EQ(loaded, (TResumeRecords{{"http://a/1", records.at("http://a/1")},
                                      {"http://a/3", records.at("http://a/3")}}));

    // A save that does not know the records leaves them; one with none removes the section.
    SaveSettings(URLs, Statuses);
    LoadSettings(URLs, Statuses, &loaded);
    EXPECT_EQ(loaded.size(), 2u);
    const TResumeRecords none;
    // An empty set of records, unlike a missing pointer, removes the Resume section.
    SaveSettings(URLs, Statuses, &none);
    EXPECT_FALSE(TIniFile(SettingsFileName).SectionExists("Resume"));

    // Entries moved by a version that does not know the section, a validator with a control
    // byte, a total that is no number.
    WriteFile(SettingsFileName, "[Files]\n0=http://a/2\n1=http://a/1\n2=http://a/3\n"
                                "[Resume]\n0.URL=http://a/1\n0.Validator=\"v1\"\n0.Total=1000\n"
                                "2.URL=http://a/3\n2.Validator=\"bad\x01\"\n2.Total=lots\n"
                                "9.URL=http://a/9\n9.Validator=\"v9\"\n");
    LoadSettings(URLs, Statuses, &loaded);
    EXPECT_EQ(loaded, (TResumeRecords{{"http://a/3", {"", -1}}}));
}

// The file may hold credentials in URLs: made readable by its owner only, and an existing file
// that holds some is made so too; one without keeps what its owner chose.
TEST_F(SettingsFile, NewFilesAreTheOwnersAndCredentialsTightenAnExistingOne)
{
    // With umask 022 a new file would normally get 0644, so the 0600 checked below comes from the
    // settings code itself.
    const mode_t umaskBefore = umask(022);
    auto mode = [this] {
        struct stat st
        {};
        EXPECT_EQ(stat(SettingsFileName.c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    SaveSettings({"http://a/1"}, {""});
    EXPECT_EQ(mode(), 0600u) << "a new file";
    chmod(SettingsFileName.c_str(), 0644);
    // "user@x" in the path is not in the host part, so the file keeps the 0644 set just before.
    SaveSettings({"http://a/1", "http://a/user@x"}, {"", ""});
    EXPECT_EQ(mode(), 0644u) << "an @ in the path is no credential";
    const struct
    {
        const char *URL;
        mode_t Before, After;
    } cases[] = {
        {"ftp://joe:secret@h/f", 0644, 0600},
        {"http://joe@h/f", 0664, 0600},
        {"https://h:8443/f", 0644, 0644},
        {"ftp://joe:secret@h/f", 0400, 0400},
    };
    // A user name, with or without a password, narrows 0644 and 0664 to 0600. A URL with only a
    // port does not. A file at 0400 is already owner-only and is not widened to 0600.
    for (const auto &c : cases) {
        chmod(SettingsFileName.c_str(), c.Before);
        SaveSettings({"http://a/1", c.URL}, {"", ""});
        EXPECT_EQ(mode(), c.After) << c.URL;
    }
    // The umask is process-wide, so it is restored for the tests that follow.
    umask(umaskBefore);
}
