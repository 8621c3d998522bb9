#include <algorithm>
#include <csignal>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <QTimer>

#include <gtest/gtest.h>

#include "FtpHarness.h"
#include "util/Streams.h"

// The data connection against the scripted server: the two orders of final reply and data close,
// preliminary replies, aborts, a connection from a stranger, and a server that never connects.

class FtpTransfer : public FtpHarness
{};

TEST_F(FtpTransfer, FinalReplyAndDataCloseInEitherOrderCompleteOnce)
{
    const std::string data = Pattern(100000);
    int sessions = 0;
    for (const bool finalFirst : {true, false}) {
        SCOPED_TRACE(finalFirst ? "226 before the data close" : "data close before 226");
        Server.SetFriendly(data);
        Server.Answers["RETR"].FinalBeforeDataClose = finalFirst;
        Done.clear();
        Display.clear();
        Client.ReceiveAsync();
        WaitDone();
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));
        EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{0}));
        EXPECT_EQ(ReadFile(Client.LocalFileName), data);
        EXPECT_EQ(DisplayedWith("bytes received/sent in"), 1);
    }
}

TEST_F(FtpTransfer, MultiLinePreliminaryReplyProceeds)
{
    Server.SetFriendly("payload");
    Server.Answers["RETR"].Pieces = {"150-Here it comes\r\n150-in pieces\r\n",
                                     "150 Opening data connection.\r\n"};
    Client.ReceiveAsync();
    WaitDone();
    EXPECT_EQ(Done[0].second, 0);
    EXPECT_EQ(ReadFile(Client.LocalFileName), "payload");
}

TEST_F(FtpTransfer, AbortDuringTheLookupEndsWith10004)
{
    Server.SetFriendly("x");
    Client.HostName = "localhost";
    Client.ReceiveAsync();
    ASSERT_EQ(Client.State(), ftpDnsLookup);
    Client.AbortAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{10004}));
    EXPECT_NE(Client.LastResponse().find("(Winsock error #10004)"), std::string::npos)
        << Client.LastResponse();
    EXPECT_TRUE(Server.Transcript().empty());
}

TEST_F(FtpTransfer, AbortDuringTheDataEndsWith426)
{
    Server.SetFriendly(Pattern(200000));
    Server.Answers["RETR"].HoldData = true;
    Server.Answers["RETR"].Final = "426 Connection closed; transfer aborted.\r\n";
    Client.ReceiveAsync();
    ASSERT_TRUE(WaitFor([&] { return !Counts.empty(); }));
    Client.AbortAsync();
    EXPECT_EQ(Client.State(), ftpReady);
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{426}));
    EXPECT_EQ(Client.ErrorMessage(), "426 Operation aborted.");
    EXPECT_FALSE(Client.Connected());
    // The local file is closed with what it holds, and can be written again.
    EXPECT_TRUE(FileExists(Client.LocalFileName));
    WriteFile(Client.LocalFileName, "again");
    EXPECT_EQ(ReadFile(Client.LocalFileName), "again");
}

TEST_F(FtpTransfer, AbortAskedFromProgressFailsEvenWhenTheServerAccepts)
{
    Server.SetFriendly(Pattern(200000));
    Server.Answers["RETR"].HoldData = true; // the server says 226 once the client has closed
    Client.OnProgress = [](TCustomFtpCli *, int64_t, bool &abort) { abort = true; };
    Client.ReceiveAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{426}));
    EXPECT_EQ(DisplayedWith("! Abort requested"), 1);
}

TEST_F(FtpTransfer, DataConnectionFromAnotherAddressIsRefused)
{
    const std::string data = Pattern(10000);
    Server.SetFriendly(data);
    Server.Answers["RETR"].WrongPeerFrom = "127.0.0.2";
    Client.ReceiveAsync();
    WaitDone();
    EXPECT_EQ(Done[0].second, 0);
    EXPECT_EQ(ReadFile(Client.LocalFileName), data) << "nothing of the stranger's bytes";
    EXPECT_EQ(DisplayedWith("! Data connection from 127.0.0.2 refused"), 1);
}

TEST_F(FtpTransfer, ServerThatNeverConnectsEndsWith425AfterTheTimeout)
{
    Server.SetFriendly("never");
    Server.Answers["RETR"].ConnectData = false;
    Client.Timeout = 1;
    Client.ReceiveAsync();
    WaitDone(1, 4000);
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{425}));
    EXPECT_EQ(Client.ErrorMessage().rfind("425 Data connection could not be opened", 0), 0u)
        << Client.ErrorMessage();
    EXPECT_TRUE(Client.ActiveModeFailed());
    EXPECT_EQ(Server.Verbs().back(), "QUIT");
}

TEST_F(FtpTransfer, DisplayFlagShowsTheListingLines)
{
    Server.SetFriendly("a.zip\r\nb.zip\r\n");
    Client.DisplayFlag = true;
    Client.DirectoryAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpDirectoryAsync, uint16_t{0}));
    EXPECT_EQ(DisplayedWith("! Data: a.zip"), 1);
    EXPECT_EQ(DisplayedWith("! Data: b.zip"), 1);
    EXPECT_EQ(ReadFile(Client.LocalFileName), "a.zip\r\nb.zip\r\n");
    EXPECT_EQ(Server.Verbs(), (std::vector<std::string>{"USER", "PASS", "CWD", "PORT", "LIST", "QUIT"}));
    EXPECT_EQ(Server.Transcript()[4], "LIST f.bin");
}

TEST_F(FtpTransfer, ShareModeLocksTheLocalFileWhileTheTransferHoldsIt)
{
    struct Case
    {
        TFtpShareMode Mode;
        bool ReaderAllowed; // another stream that only reads and denies writing
    };
    const Case cases[] = {
        {ftpShareExclusive, false},
        {ftpShareCompat, false},
        {ftpShareDenyWrite, true},
        {ftpShareDenyNone, true},
    };
    int sessions = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Mode));
        Server.SetFriendly(Pattern(100000));
        Server.Answers["RETR"].HoldData = true; // the transfer keeps the file until the client ends it
        Client.SetShareMode(c.Mode);
        int tries = 0;
        bool allowed = false;
        Client.OnProgress = [&](TCustomFtpCli *sender, int64_t, bool &) {
            if (tries++ > 0)
                return;
            try {
                TFileStream reader(sender->LocalFileName, fmOpenRead | fmShareDenyWrite);
                allowed = true;
            } catch (const EStreamError &) {
                allowed = false;
            }
        };
        Done.clear();
        Client.ReceiveAsync();
        ASSERT_TRUE(WaitFor([&] { return tries > 0; }));
        Client.AbortAsync();
        WaitDone();
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));
        EXPECT_EQ(allowed, c.ReaderAllowed);
    }
}

// The local file is opened, and a file being replaced emptied, only on the server's go-ahead: data
// that is read before it waits in memory, within a bound.
TEST_F(FtpTransfer, DataReadBeforeTheGoAheadWaitsForIt)
{
    struct Case
    {
        const char *Name;
        std::size_t Size;
        uint16_t Error;
    };
    const Case cases[] = {
        {"a file", 100000, 0},
        // Far more than a sound server can have sent before its go-ahead arrives.
        {"a flood", 48u << 20, 426},
    };
    int sessions = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string data = Pattern(c.Size);
        Server.SetFriendly(data);
        Server.Answers["RETR"].DataBeforePreliminary = true;
        WriteFile(Client.LocalFileName, "old");
        Done.clear();
        Display.clear();
        Client.ReceiveAsync();
        ASSERT_NO_FATAL_FAILURE(WaitDone(1, 20000));
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions, 20000));
        EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, c.Error));
        if (c.Error == 0) {
            EXPECT_EQ(ReadFile(Client.LocalFileName), data);
            EXPECT_EQ(DisplayedWith("! 100000 bytes received/sent in "), 1);
        } else {
            EXPECT_EQ(Client.ErrorMessage(), "426 Data came before the server accepted the transfer");
            const std::string kept = ReadFile(Client.LocalFileName);
            EXPECT_TRUE(kept == "old") << "the old file holds " << kept.size() << " bytes";
        }
    }
}

// A local file that cannot be opened, written or read fails its transfer with the system's reason.
TEST_F(FtpTransfer, LocalFileErrorsKeepTheSystemsReason)
{
    struct Case
    {
        const char *Name;
        bool Upload;
        std::string LocalFile;
        rlim_t FileSizeLimit; // RLIM_INFINITY: none
        uint16_t Error;
        std::string Message;
    };
    const std::string missing = Path("no/such/dir/f.bin");
    const Case cases[] = {
        {"download into a missing directory", false, missing, RLIM_INFINITY, 550,
         "550 Unable to open local file " + missing + ": No such file or directory"},
        {"download past the file size limit", false, Path("f.bin"), 1000, 550,
         "550 Error writing local file " + Path("f.bin") + ": File too large"},
        {"upload of a missing file", true, missing, RLIM_INFINITY, 426,
         "426 Unable to open local file " + missing + ": No such file or directory"},
    };
    // A write past the limit fails with EFBIG instead of ending the process; both are put back
    // however the test ends.
    struct TRestore
    {
        void (*Handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        rlimit Limit{};
        TRestore() { ::getrlimit(RLIMIT_FSIZE, &Limit); }
        ~TRestore()
        {
            ::setrlimit(RLIMIT_FSIZE, &Limit);
            std::signal(SIGXFSZ, Handler);
        }
    } restore;
    const rlimit previous = restore.Limit;
    int sessions = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Server.SetFriendly(Pattern(100000));
        Client.LocalFileName = c.LocalFile;
        Done.clear();
        rlimit limit = previous;
        limit.rlim_cur = std::min(c.FileSizeLimit, previous.rlim_max);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        if (c.Upload)
            Client.TransmitAsync();
        else
            Client.ReceiveAsync();
        WaitDone();
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ASSERT_EQ(Done.size(), 1u);
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));
        EXPECT_EQ(Done[0].second, c.Error);
        EXPECT_EQ(Client.ErrorMessage(), c.Message);
    }
}

// A symbolic link planted at the local name is never written through, whichever way the file is
// opened: the request fails with the reason, and the file the link names is left alone.
TEST_F(FtpTransfer, NeverWritesThroughASymbolicLinkAtTheLocalName)
{
    struct Case
    {
        const char *Name;
        bool Resume;
        bool TargetExists;
    };
    const Case cases[] = {
        {"a new file, the link dangling", false, false},
        {"a file replaced", false, true},
        {"a file resumed", true, true},
    };
    const std::string target = Path("elsewhere");
    int sessions = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        std::remove(target.c_str());
        std::remove(Client.LocalFileName.c_str());
        if (c.TargetExists)
            WriteFile(target, "precious");
        ASSERT_EQ(::symlink(target.c_str(), Client.LocalFileName.c_str()), 0);
        Server.SetFriendly(Pattern(3000));
        Done.clear();
        if (c.Resume)
            Client.RestartGetAsync();
        else
            Client.ReceiveAsync();
        WaitDone();
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));
        EXPECT_EQ(Done[0].second, 550);
        EXPECT_EQ(Client.ErrorMessage(), "550 Unable to open local file " + Client.LocalFileName +
                                             ": it is a symbolic link, which is not followed");
        EXPECT_EQ(FileExists(target), c.TargetExists);
        if (c.TargetExists) {
            EXPECT_EQ(ReadFile(target), "precious");
        }
    }
}

// The end of an upload waits on the event loop for the server's close or final reply: the thread
// never sleeps in between, which would stop every other connection and the window with it. A
// loop kept busy by a zero timer never blocks of its own, so any voluntary switch of the thread
// is a sleep.
TEST_F(FtpTransfer, AnUploadsEndNeverSleeps)
{
    const std::string data = Pattern(5000);
    WriteFile(Client.LocalFileName, data);
    Server.SetFriendly("");
    QTimer busy;
    busy.start(0);
    rusage before{};
    ::getrusage(RUSAGE_THREAD, &before);
    for (std::size_t n = 1; n <= 3; ++n) {
        Client.TransmitAsync();
        WaitDone(n);
        EXPECT_EQ(Done.back().second, 0);
    }
    rusage after{};
    ::getrusage(RUSAGE_THREAD, &after);
    busy.stop();
    EXPECT_EQ(Server.Uploaded(), data + data + data);
    EXPECT_LE(after.ru_nvcsw - before.ru_nvcsw, 3);
}
