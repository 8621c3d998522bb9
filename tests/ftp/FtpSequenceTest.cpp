/*
 * Runs the client's high-level operations against the scripted server from FtpHarness and checks
 * what the server saw (Transcript gives whole command lines, Verbs the command names), the
 * completions collected in Done, the local file and what the client reports afterwards. Each test
 * sets the server's answers first, then calls an async operation or a synchronous wrapper;
 * WaitDone(n) runs the event loop until n completions are in Done. Loops over cases wait with
 * WaitSessionsDone on a running session count, so one case's session has ended before the next
 * case changes the answers. Slicing the transcript from its length before a case keeps earlier
 * cases' commands out of the comparison.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FtpHarness.h"

// High-level operations against the scripted server: the fixed step order, the kept reply, the
// skipped steps, failures ending after QUIT, and the synchronous wrappers.

using Verbs = std::vector<std::string>;

// Adds nothing to FtpHarness; it only names the suite.
class FtpSequence : public FtpHarness
{};

TEST_F(FtpSequence, ReceiveRunsEveryStepInOrderAndKeepsTheReplyBeforeQuit)
{
    const std::string data = Pattern(300000);
    // SetFriendly(data) makes the server answer every step of the download and serve data as the
    // file; single verbs are then overridden through Answers.
    Server.SetFriendly(data);
    // A multi-line greeting split over reads, and two replies arriving in one read.
    Server.Greeting.Pieces = {"220-Wel", "come\r\n220-more\r\n220 Re", "ady\r\n"};
    // CWD's answer carries TYPE's 200 as well, so two replies arrive in one read; the empty Answer
    // for TYPE keeps the server from sending a second 200 when TYPE actually comes.
    Server.Answers["CWD"] = "250 Directory changed.\r\n200 Type set.\r\n";
    Server.Answers["TYPE"] = TFtpScriptedServer::Answer();
    int responses = 0;
    // Counts every reply line handed to the application, continuation lines of the greeting
    // included.
    Client.OnResponse = [&](TCustomFtpCli *) { ++responses; };

    Client.ReceiveAsync();
    // Nothing is delivered inside ReceiveAsync itself, so a caller's code after the call always
    // runs before OnRequestDone.
    EXPECT_TRUE(Done.empty()) << "the completion never comes inside the call";
    WaitDone();

    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{0}));
    const auto lines = Server.Transcript();
    // Eight commands: USER, PASS, CWD, TYPE, SIZE, PORT, RETR and QUIT, with nothing repeated or
    // added.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "USER anonymous");
    EXPECT_EQ(lines[1], "PASS guest@example.org");
    EXPECT_EQ(lines[2], "CWD /pub/");
    EXPECT_EQ(lines[3], "TYPE I");
    EXPECT_EQ(lines[4], "SIZE f.bin");
    // rfind with position 0 only tests the prefix: the address is the loopback one, while the port
    // bytes differ from run to run.
    EXPECT_EQ(lines[5].rfind("PORT 127,0,0,1,", 0), 0u) << lines[5];
    EXPECT_EQ(lines[6], "RETR f.bin");
    EXPECT_EQ(lines[7], "QUIT");

    EXPECT_EQ(ReadFile(Client.LocalFileName), data);
    EXPECT_EQ(Client.RemoteFileSize(), static_cast<int64_t>(data.size()));
    // The 226 of the transfer stays the last response even though QUIT's reply comes after it.
    EXPECT_EQ(Client.LastResponse(), "226 Transfer complete.");
    EXPECT_EQ(Client.StatusCode(), 226);
    EXPECT_EQ(Client.ErrorMessage(), "");
    EXPECT_EQ(Client.State(), ftpReady);
    // KeepConnection is unset here, so the operation ends with QUIT and the connection is gone.
    EXPECT_FALSE(Client.Connected());
    EXPECT_EQ(responses, 3 + 8 + 1); // greeting lines, one reply per command, the final 226
    EXPECT_EQ(DisplayedWith("! " + std::to_string(data.size()) + " bytes received/sent in "), 1);

    // Progress: the position before each read, rising to the whole file.
    ASSERT_FALSE(Counts.empty());
    // Counts holds the position before each read: the first is 0, they never fall, and the last is
    // at most the file size because it precedes the final read.
    EXPECT_EQ(Counts.front(), 0);
    EXPECT_TRUE(std::is_sorted(Counts.begin(), Counts.end()));
    EXPECT_LE(Counts.back(), static_cast<int64_t>(data.size()));

    // The password is sent but never shown.
    EXPECT_EQ(DisplayedWith("> PASS ********"), 1);
    // The password text appears nowhere on the display, not only not in the PASS line.
    EXPECT_EQ(DisplayedWith("guest@example.org"), 0);
}

// A 230 to USER means no PASS is sent, and an empty HostDirName means no CWD.
TEST_F(FtpSequence, ReceiveSkipsCwdForNoDirectoryAndPassAfter230)
{
    Server.SetFriendly("x");
    Server.Answers["USER"] = "230 Logged in without password.\r\n";
    Client.HostDirName = "";
    Client.ReceiveAsync();
    WaitDone();
    EXPECT_EQ(Done[0].second, 0);
    EXPECT_EQ(Server.Verbs(), (Verbs{"USER", "TYPE", "SIZE", "PORT", "RETR", "QUIT"}));
}

TEST_F(FtpSequence, RefusedStepsEndAfterQuitWithTheirCode)
{
    struct Case
    {
        const char *Verb;
        const char *Reply;
        uint16_t Error;
        Verbs Sent;
        // When set, this text is written as the local file before the case, and must be exactly
        // what is left afterwards.
        const char *LocalBefore; // a local file the download would replace, or none
    };
    const Case cases[] = {
        // A refused SIZE ends before any data connection or local file exists.
        {"SIZE", "550 No such file.", 550, {"USER", "PASS", "CWD", "TYPE", "SIZE", "QUIT"}, nullptr},
        // The local file is made, or emptied, only once the server goes ahead: a refused RETR
        // leaves no file behind, and the user's old file as it was.
        {"RETR",
         "550 Failed to open file.",
         550,
         {"USER", "PASS", "CWD", "TYPE", "SIZE", "PORT", "RETR", "QUIT"},
         nullptr},
        {"RETR",
         "550 Failed to open file.",
         550,
         {"USER", "PASS", "CWD", "TYPE", "SIZE", "PORT", "RETR", "QUIT"},
         "the user's old file"},
        {"CWD", "550 No such directory.", 550, {"USER", "PASS", "CWD", "QUIT"}, nullptr},
        {"PASS", "530 Login incorrect.", 530, {"USER", "PASS", "QUIT"}, nullptr},
    };
    int sessions = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Verb) + (c.LocalBefore ? " over an old file" : ""));
        Server.SetFriendly("data");
        // The server gets the reply with CR LF; ErrorMessage and LastResponse are expected with it
        // stripped.
        Server.Answers[c.Verb] = std::string(c.Reply) + "\r\n";
        // Only the commands sent after this point belong to this case.
        const auto before = Server.Transcript().size();
        Done.clear();
        // Starts each case with no local file, so a file found afterwards was made by this
        // download.
        std::remove(Client.LocalFileName.c_str());
        if (c.LocalBefore)
            WriteFile(Client.LocalFileName, c.LocalBefore);

        Client.ReceiveAsync();
        WaitDone();
        // Waits until this case's session has ended on the server side, so its QUIT is in the
        // transcript before the slice is taken.
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));

        EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, c.Error));
        const Verbs all = Server.Verbs();
        EXPECT_EQ(Verbs(all.begin() + static_cast<long>(before), all.end()), c.Sent);
        EXPECT_EQ(Client.ErrorMessage(), c.Reply);
        // The refused step's reply stays LastResponse, though QUIT was answered after it.
        EXPECT_EQ(Client.LastResponse(), c.Reply) << "the reply before QUIT is shown";
        if (c.LocalBefore) {
            EXPECT_EQ(ReadFile(Client.LocalFileName), c.LocalBefore);
        } else {
            EXPECT_FALSE(FileExists(Client.LocalFileName));
        }
    }
}

// Nothing a request reports is left over from an earlier one: a resume sends no SIZE, so its size
// is unknown rather than the last file's, and a directory or a failure belongs to its request.
TEST_F(FtpSequence, ResultsBelongToTheRequestThatLearnedThem)
{
    // First a full download, so the client has learned a size of 5000 that a later request could
    // wrongly report.
    const std::string data = Pattern(5000);
    Server.SetFriendly(data);
    Server.Answers["PWD"] = "257 \"/pub\" is current.\r\n";
    EXPECT_TRUE(Client.Receive());
    EXPECT_EQ(Client.RemoteFileSize(), 5000);

    // A local file of the first 1000 bytes makes RestartGet resume there, and the server sends the
    // remaining 4000.
    WriteFile(Client.LocalFileName, data.substr(0, 1000));
    Server.Answers["RETR"].Data = data.substr(1000);
    std::vector<int64_t> sizes;
    // Records the size the client reports at every progress event of the resume.
    Client.OnProgress = [&](TCustomFtpCli *sender, int64_t, bool &) {
        sizes.push_back(sender->RemoteFileSize());
    };
    EXPECT_TRUE(Client.RestartGet());
    EXPECT_EQ(ReadFile(Client.LocalFileName), data);
    ASSERT_FALSE(sizes.empty());
    // A maximum of 0 shows no progress event reported the previous file's 5000.
    EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 0);
    EXPECT_EQ(Client.RemoteFileSize(), 0);

    EXPECT_TRUE(Client.Connect());
    EXPECT_TRUE(Client.Pwd());
    EXPECT_EQ(Client.ReplyDirectory(), "/pub");
    Server.Answers["CWD"] = "550 No such directory.\r\n";
    // The refused CWD also clears the directory the earlier Pwd learned.
    EXPECT_FALSE(Client.Cwd());
    EXPECT_EQ(Client.ErrorMessage(), "550 No such directory.");
    EXPECT_EQ(Client.ReplyDirectory(), "");
    // A successful command clears the previous command's error message.
    EXPECT_TRUE(Client.Syst());
    EXPECT_EQ(Client.ErrorMessage(), "");
    EXPECT_EQ(Client.LastResponse(), "215 UNIX Type: L8");
    EXPECT_TRUE(Client.Quit());
}

// The client's own steps, as OnStepChange reports them: a list of named waits, one after the other,
// with the moments between them (InternalReady between two steps of the operation, Connected once
// greeted, NotConnected as the connection closes) steps like the others.
TEST_F(FtpSequence, StepsOfAnOperationReadAsTheirList)
{
    struct Case
    {
        const char *Name;
        const char *RefusedVerb;
        Verbs Waits;
    };
    const Case cases[] = {
        {"download",
         nullptr,
         {"WaitingForUserReply", "WaitingForPassReply", "WaitingForCwdReply", "WaitingForTypeReply",
          "WaitingForSizeReply", "WaitingForPortReply", "WaitingForDataConnection|WaitingForTransferReply",
          "WaitingForQuitReply"}},
        {"refused CWD",
         "CWD",
         {"WaitingForUserReply", "WaitingForPassReply", "WaitingForCwdReply", "WaitingForQuitReply"}},
    };
    int sessions = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Server.SetFriendly("abc");
        if (c.RefusedVerb)
            Server.Answers[c.RefusedVerb] = "550 Refused.\r\n";
        // Every run starts from Idle and passes through lookup, connect and greeting before the
        // first command.
        Verbs expected = {"Idle", "WaitingForLookup", "WaitingForConnect", "WaitingForGreeting", "Connected"};
        // Each wait of the list is preceded by InternalReady, the moment between two steps.
        for (const std::string &wait : c.Waits) {
            expected.push_back("InternalReady");
            // Splits an entry at '|' into consecutive steps:
            // "WaitingForDataConnection|WaitingForTransferReply" gives the part before the bar
            // (from 0), then the part after it; when find returns npos, substr takes the rest of
            // the string.
            for (std::size_t from = 0, bar = 0; bar != std::string::npos; from = bar + 1) {
                bar = wait.find('|', from);
                expected.push_back(wait.substr(from, bar - from));
            }
        }
        // After QUIT the connection closes, then one InternalReady and back to Idle.
        expected.insert(expected.end(), {"NotConnected", "InternalReady", "Idle"});
        Verbs steps;
        Client.OnStepChange = [&](TCustomFtpCli *, TFtpStep from, TFtpStep to) {
            // The first change also records the step it starts from, which must be Idle.
            if (steps.empty())
                steps.push_back(FtpStepName(from));
            EXPECT_NE(from, to);
            EXPECT_EQ(Client.Step(), to);
            // Whether the final reply or the data connection's close comes first is the server's
            // and the event loop's affair.
            if (to != TFtpStep::WaitingForDataClose)
                steps.push_back(FtpStepName(to));
        };
        Done.clear();
        Client.ReceiveAsync();
        ASSERT_NO_FATAL_FAILURE(WaitDone());
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));
        EXPECT_EQ(steps, expected);
        EXPECT_EQ(Client.Step(), TFtpStep::Idle);
    }
}

TEST_F(FtpSequence, RestartGetResumesOnlyWhereTheServerConfirmed)
{
    const std::string data = Pattern(5000);
    struct Case
    {
        const char *Name;
        bool LocalExists;
        std::size_t LocalSize;
        const char *RestReply; // nullptr: no REST expected
        uint16_t Error;
        std::size_t ServerSends; // offset of the part the server sends
    };
    // An empty or missing local file sends no REST and fetches the whole file; only a 350 lets the
    // client resume at the local size, any other accepted reply fetches from offset 0, and a
    // refused REST ends before RETR with the local file left as it was.
    const Case cases[] = {
        {"no local file", false, 0, nullptr, 0, 0},
        {"empty local file", true, 0, nullptr, 0, 0},
        {"resumed after 350", true, 1000, "350 Restarting at 1000.", 0, 1000},
        {"accepted without 350: whole file again", true, 1000, "200 Whatever.", 0, 0},
        {"REST refused", true, 1000, "502 REST not implemented.", 502, 0},
    };
    int sessions = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Server.SetFriendly("");
        // The server sends the file from the offset the client is expected to ask for: 1000 only
        // in the resumed case.
        Server.Answers["RETR"].Data = data.substr(c.ServerSends);
        if (c.RestReply)
            Server.Answers["REST"] = std::string(c.RestReply) + "\r\n";
        std::remove(Client.LocalFileName.c_str());
        if (c.LocalExists)
            WriteFile(Client.LocalFileName, data.substr(0, c.LocalSize));
        const auto before = Server.Transcript().size();
        Done.clear();
        Counts.clear();

        Client.RestartGetAsync();
        WaitDone();
        ASSERT_TRUE(Server.WaitSessionsDone(++sessions));

        EXPECT_EQ(Done[0], std::make_pair(ftpRestartGetAsync, c.Error));
        const auto lines = Server.Transcript();
        Verbs sent;
        // Keeps only the command name, the text up to the first space.
        for (auto i = before; i < lines.size(); ++i)
            sent.push_back(lines[i].substr(0, lines[i].find(' ')));
        // PORT comes before REST: the data connection is set up first.
        Verbs expected = {"USER", "PASS", "CWD", "TYPE", "PORT"};
        if (c.RestReply)
            expected.push_back("REST");
        if (c.Error == 0)
            expected.push_back("RETR");
        expected.push_back("QUIT");
        EXPECT_EQ(sent, expected);
        if (c.RestReply) {
            // Index 5 is the command right after USER, PASS, CWD, TYPE and PORT.
            EXPECT_EQ(lines[before + 5], "REST " + std::to_string(c.LocalSize));
        }
        if (c.Error == 0) {
            EXPECT_EQ(ReadFile(Client.LocalFileName), data);
            ASSERT_FALSE(Counts.empty());
            EXPECT_EQ(Counts.front(), static_cast<int64_t>(c.ServerSends))
                << "counts start at the restart point";
            // In the resumed case the statistics count 5000 - 1000 = 4000 bytes, the bytes moved
            // rather than the file size.
            EXPECT_EQ(
                DisplayedWith("! " + std::to_string(data.size() - c.ServerSends) + " bytes received/sent"), 1)
                << "the statistics count only the bytes moved";
            EXPECT_EQ(Client.RestartOffset(), 0) << "every transfer end forgets the restart point";
            // Cleared so the next case's DisplayedWith counts only its own statistics line.
            Display.clear();
        } else {
            EXPECT_EQ(ReadFile(Client.LocalFileName), data.substr(0, c.LocalSize))
                << "partial file untouched";
        }
    }
}

TEST_F(FtpSequence, SynchronousWrappersReportTheCompletionsError)
{
    Server.SetFriendly("abc");
    Server.Answers["CWD"] = "550 No such directory.\r\n";
    // QUIT is accepted, yet the operation failed: the wrapper says so.
    EXPECT_FALSE(Client.Receive());
    ASSERT_EQ(Done.size(), 1u) << "OnRequestDone fires before the wrapper returns";
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{550}));
    ASSERT_TRUE(Server.WaitSessionsDone(1));

    Server.Answers["CWD"] = "250 Directory changed.\r\n";
    // Doubled quotes inside the quoted directory are read as one quote each.
    Server.Answers["PWD"] = "257 \"/pub/a \"\"b\"\"\" is current.\r\n";
    // A size past 32 bits, checked below to arrive unchanged.
    Server.Answers["SIZE"] = "213 5000000000\r\n";
    EXPECT_TRUE(Client.Connect());
    EXPECT_TRUE(Client.Pwd());
    EXPECT_EQ(Client.ReplyDirectory(), "/pub/a \"b\"");
    EXPECT_TRUE(Client.Size());
    EXPECT_EQ(Client.RemoteFileSize(), 5000000000);
    // The refused Receive adds no completion: Done ends with five entries, Receive, Connect, Pwd,
    // Size and Quit.
    EXPECT_TRUE(Client.Receive() == false) << "a second Open on the open connection is refused";
    EXPECT_TRUE(Client.Quit());
    EXPECT_FALSE(Client.Connected());
    ASSERT_EQ(Done.size(), 5u);
    EXPECT_EQ(Done[1], std::make_pair(ftpConnectAsync, uint16_t{0}));
    EXPECT_EQ(Done[2], std::make_pair(ftpPwdAsync, uint16_t{0}));
    EXPECT_EQ(Done[3], std::make_pair(ftpSizeAsync, uint16_t{0}));
    EXPECT_EQ(Done[4], std::make_pair(ftpQuitAsync, uint16_t{0}));
}

TEST_F(FtpSequence, MisuseRaisesInsideTheCallAndLeavesTheComponentUsable)
{
    Server.SetFriendly("abc");
    // The throw comes from inside the call, and the state stays ftpReady, so the component can go
    // on being used.
    EXPECT_THROW(Client.GetAsync(), FtpException); // not connected: the PORT step refuses at once
    EXPECT_EQ(Client.State(), ftpReady);
    Client.ReceiveAsync();
    // A second request while one runs throws, and the running one still completes without error.
    EXPECT_THROW(Client.ReceiveAsync(), FtpException); // busy
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{0}));
    Client.HostName = "";
    // An empty host name throws Exception, not necessarily FtpException, before any state change.
    EXPECT_THROW(Client.ReceiveAsync(), Exception); // the socket refuses an empty host name
    EXPECT_EQ(Client.State(), ftpReady);
}

TEST_F(FtpSequence, UploadReportsItsKindOnceTheUploadStarts)
{
    Server.SetFriendly("");
    const std::string content = Pattern(70000);
    WriteFile(Client.LocalFileName, content);
    Client.HostFileName = "up.bin";
    Client.TransmitAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpPutAsync, uint16_t{0}));
    ASSERT_TRUE(Server.WaitSessionsDone(1));
    EXPECT_EQ(Server.Uploaded(), content);
    // The sixth command, after USER, PASS, CWD, TYPE and PORT, is STOR with the host file name.
    EXPECT_EQ(Server.Transcript()[5], "STOR up.bin");

    Server.Answers["PASS"] = "530 Login incorrect.\r\n";
    Client.TransmitAsync();
    WaitDone(2);
    // A failure during login completes as ftpTransmitAsync, while the finished upload above
    // completed as ftpPutAsync.
    EXPECT_EQ(Done[1], std::make_pair(ftpTransmitAsync, uint16_t{530}));
}

TEST_F(FtpSequence, SynchronousWaitRunsOutAndAborts)
{
    Server.SetFriendly("abc");
    // An empty answer means the server never replies to USER, so only the timeout can end the
    // wait.
    Server.Answers["USER"] = TFtpScriptedServer::Answer(); // never answered
    Client.Timeout = 1;
    EXPECT_FALSE(Client.Receive());
    EXPECT_EQ(Client.ErrorMessage(), "426 Timeout");
    EXPECT_EQ(Client.StatusCode(), 426);
    EXPECT_EQ(Client.State(), ftpReady);
    ASSERT_EQ(Done.size(), 1u) << "the abort's completion is delivered before the wrapper returns";
    EXPECT_EQ(Done[0], std::make_pair(ftpReceiveAsync, uint16_t{426}));
}

TEST_F(FtpSequence, ResumesPastFourGibibytesAtTheRightOffset)
{
    // A sparse local file costs no disk space, yet its size needs 64 bits.
    const int64_t cut = (int64_t{1} << 32) + 1000;
    WriteFile(Client.LocalFileName, "");
    // Extends the empty file to that size without writing the bytes.
    std::filesystem::resize_file(Client.LocalFileName, static_cast<uintmax_t>(cut));
    Server.SetFriendly("");
    Server.Answers["RETR"].Data = "tail-bytes";
    Client.RestartGetAsync();
    WaitDone();
    EXPECT_EQ(Done[0], std::make_pair(ftpRestartGetAsync, uint16_t{0}));
    // REST carries the full 64-bit local size.
    EXPECT_EQ(Server.Transcript()[5], "REST " + std::to_string(cut));
    ASSERT_FALSE(Counts.empty());
    EXPECT_EQ(Counts.front(), cut);
    // The 10 bytes of "tail-bytes" are appended exactly at the cut, giving a file of cut + 10
    // bytes.
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(Client.LocalFileName)), cut + 10);
    std::ifstream in(Client.LocalFileName, std::ios::binary);
    in.seekg(cut);
    std::string tail(10, '\0');
    in.read(tail.data(), 10);
    EXPECT_EQ(tail, "tail-bytes");
}
