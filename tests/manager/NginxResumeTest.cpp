// A large download from a real nginx that stalls half-way: the retry asks for the rest with a
// range guarded by nginx's ETag, and the file comes out whole.
#include "ManagerFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "settings/Globals.h"
#include "support/Files.h"
#include "support/EventLoop.h"
#include "support/NginxServer.h"
#include "support/StepClock.h"

namespace {

constexpr int64_t MiB = 1 << 20;

} // namespace

TEST_F(ManagerTest, StalledLargeDownloadFromNginxIsResumedByTheRetry)
{
    TNginxServer nginx;
    // After 60 MiB of an answer nginx sends a byte a second, held back by its output buffer: the
    // connection falls silent. The rest of the file is shorter than that, so the retry runs free.
    nginx.ServerConfig = "location /slow/ { limit_rate_after 60m; limit_rate 1; }";
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    const std::string source = nginx.Root() + "/slow/big.bin";
    WritePatternFile(source, 110 * MiB);

    TStepClock clock;
    Retries = 3;
    SetList({{nginx.BaseURL() + "/slow/big.bin", ""}});
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(
        WaitFor([&] { return !View.Progress.empty() && View.Progress.back().Bytes >= 60 * MiB; }, 60000));
    RunEventLoopFor(200);
    const int64_t stalledAt = View.Progress.back().Bytes;
    ASSERT_LT(stalledAt, 110 * MiB);
    clock.Now += Timeout * 1000;
    ASSERT_TRUE(WaitFor([&] { return View.Waits.size() == 1; }));
    EXPECT_EQ(View.Waits[0].Reason, "Connection timed out (no data for 60 s)");
    clock.Now += 1000;
    ASSERT_TRUE(WaitForBatchEnd(60000));

    ASSERT_EQ(View.Ends.size(), 1u);
    EXPECT_EQ(View.Ends[0].Outcome, eoTransferred);
    EXPECT_EQ(View.Starts.back().Offset, stalledAt);
    EXPECT_EQ(View.Starts.back().Size, 110 * MiB);
    EXPECT_EQ(FileSha256(Dest + "big.bin"), FileSha256(source));
    const std::string log = nginx.AccessLog();
    EXPECT_NE(log.find("\"GET /slow/big.bin HTTP/1.0\" 206 "), std::string::npos) << log;
    std::filesystem::remove(source);
}
