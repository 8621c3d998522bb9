// FTP entries under time-outs and failures that may pass, against scripted servers on 127.0.0.1
// with the tick clock moved by the test.
#include "ManagerFixture.h"

#include <algorithm>

#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/FtpScriptedServer.h"
#include "support/ScriptedServer.h"
#include "support/StepClock.h"

namespace {

std::string FtpUrl(int port, const std::string &path)
{
    return "ftp://127.0.0.1:" + std::to_string(port) + path;
}

} // namespace

// A server that greets and then says nothing more ends the entry by the time-out; the next entry
// runs.
TEST_F(ManagerTest, FtpServerSilentAfterTheGreetingEndsByTheTimeout)
{
    TStepClock clock;
    Timeout = 30;
    TScriptedServer silent({TScript().Send("220 Hello.\r\n").ReadToEnd()});
    TFtpScriptedServer friendly;
    friendly.SetFriendly("next file");
    SetList({{FtpUrl(silent.Port(), "/pub/a.bin"), ""}, {FtpUrl(friendly.Port(), "/pub/b.bin"), ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([&] { return silent.Received(0).find("USER anonymous\r\n") != std::string::npos; }));
    RunEventLoopFor(20);
    clock.Now += 29'999;
    RunEventLoopFor(30);
    EXPECT_TRUE(View.Ends.empty()) << "one millisecond short of the time-out";
    clock.Now += 1;
    ASSERT_TRUE(WaitForBatchEnd());
    ASSERT_EQ(View.Ends.size(), 2u);
    EXPECT_EQ(View.Ends[0].Outcome, eoFailed);
    EXPECT_NE(View.Ends[0].Reason.find("Connection timed out (no data for 30 s)"), std::string::npos)
        << View.Ends[0].Reason;
    EXPECT_EQ(View.Ends[1].Outcome, eoTransferred);
    EXPECT_EQ(ReadFile(Dest + "b.bin"), "next file");
}

// A busy server (421) and a transfer broken off (426) are tried again; the retry after the broken
// transfer continues the file with REST, so the file ends up whole.
TEST_F(ManagerTest, FtpTransientRepliesAreRetriedAndTheRetryResumes)
{
    TStepClock clock;
    Retries = 3;
    std::string doc(1000, '\0');
    for (size_t i = 0; i < doc.size(); ++i)
        doc[i] = static_cast<char>('a' + i % 26);
    TFtpScriptedServer server;
    server.SetFriendly(doc);
    TFtpScriptedServer::Answer busy("421 Too many users, try later.\r\n");
    busy.CloseControl = true;
    server.AnswersInTurn["USER"] = {busy};
    TFtpScriptedServer::Answer broken("150 Opening BINARY mode data connection.\r\n");
    broken.Data = doc.substr(0, 400);
    broken.Final = "426 Connection closed; transfer aborted.\r\n";
    server.AnswersInTurn["RETR"] = {broken};
    server.Answers["RETR"].Data = doc.substr(400);
    SetList({{FtpUrl(server.Port(), "/pub/f.bin"), ""}});
    Manager->btnBeginTransferClick();

    for (size_t retry = 1; retry <= 2; ++retry) {
        SCOPED_TRACE(retry);
        ASSERT_TRUE(WaitFor([&] { return View.Waits.size() == retry; }));
        EXPECT_EQ(View.Waits.back().Seconds, retry == 1 ? 1 : 2);
        EXPECT_EQ(View.Waits.back().Reason.substr(0, 3), retry == 1 ? "421" : "426");
        clock.Now += View.Waits.back().Seconds * 1000;
    }
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(ReadFile(Dest + "f.bin"), doc);
    EXPECT_EQ(View.Ends.back().Outcome, eoTransferred);
    const std::vector<std::string> sent = server.Transcript();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "REST 400"), 1) << "only the retry after the data resumes";
}
