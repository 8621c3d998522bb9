// Entries whose names take long to look up: the event loop that serves the window keeps running
// while the lookup does, and Abort ends the entry without waiting for the name server.
#include "ManagerFixture.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QTimer>

#include "support/EventLoop.h"
#include "support/FtpScriptedServer.h"
#include "support/ScriptedResolver.h"
#include "support/ScriptedServer.h"

namespace {

TScript Ok(const std::string &body)
{
    return TScript()
        .ReadUntil("\r\n\r\n")
        .Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
        .Close();
}

} // namespace

TEST_F(ManagerTest, ASlowNameLookupNeverHoldsTheEventLoop)
{
    TScriptedServer http({Ok("over http")});
    TFtpScriptedServer ftp;
    ftp.SetFriendly("over ftp");
    const TScriptedResolver resolver(TScriptedResolver::TNames{{"slow.test", {"127.0.0.1"}}}, 300);
    SetList({{"http://slow.test:" + std::to_string(http.Port()) + "/h.txt", ""},
             {"ftp://slow.test:" + std::to_string(ftp.Port()) + "/f.txt", ""}});
    // A window's timer: each tick notes how long the loop took to come back to it.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    clock.start();
    ticks.start(10);
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_GE(clock.elapsed(), 550) << "both lookups took their time";
    EXPECT_LT(longestGap, 50) << "the event loop was held for " << longestGap << " ms";
    EXPECT_EQ(ReadFile(Dest + "h.txt"), "over http");
    EXPECT_EQ(ReadFile(Dest + "f.txt"), "over ftp");
}

TEST_F(ManagerTest, AbortEndsAnEntryWhoseNameIsStillLookedUp)
{
    const TScriptedResolver resolver(TScriptedResolver::TNames{{"unanswered.test", {"127.0.0.1"}}}, 3000);
    for (const char *url : {"http://unanswered.test/h.txt", "ftp://unanswered.test/f.txt"}) {
        SCOPED_TRACE(url);
        SetList({{url, ""}});
        View.Steps.clear();
        Manager->btnBeginTransferClick();
        ASSERT_TRUE(WaitFor([&] {
            return std::any_of(View.Steps.begin(), View.Steps.end(),
                               [](const TEntryStepEvent &step) { return step.Step == esLookingUp; });
        }));
        QElapsedTimer clock;
        clock.start();
        Manager->btnAbortTransferClick();
        ASSERT_TRUE(WaitForBatchEnd(2000));
        EXPECT_LT(clock.elapsed(), 1000) << "the abort waited for the name server";
        EXPECT_EQ(Manager->StatusList()[0], "Aborted");
    }
}
