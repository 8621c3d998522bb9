// A large download from a real nginx that stalls half-way: the retry asks for the rest with a
// range guarded by nginx's ETag, and the file comes out whole.
#include "ManagerFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QCryptographicHash>
#include <QFile>

#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/NginxServer.h"
#include "support/StepClock.h"

namespace {

constexpr int64_t MiB = 1 << 20;

void WriteTestFile(const std::string &path, int64_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(1 << 17);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int64_t written = 0; written < size;) {
        for (uint64_t &word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const int64_t count = std::min<int64_t>(size - written, static_cast<int64_t>(block.size() * 8));
        out.write(reinterpret_cast<const char *>(block.data()), count);
        written += count;
    }
}

QByteArray Sha256(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result().toHex();
}

} // namespace

TEST_F(ManagerTest, StalledLargeDownloadFromNginxIsResumedByTheRetry)
{
    TNginxServer nginx;
    // After 60 MiB of an answer nginx sends a byte a second, held back by its output buffer: the
    // connection falls silent. The rest of the file is shorter than that, so the retry runs free.
    nginx.ServerConfig = "location /slow/ { limit_rate_after 60m; limit_rate 1; }";
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    const std::string source = nginx.Root() + "/slow/big.bin";
    WriteTestFile(source, 110 * MiB);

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
    EXPECT_EQ(Sha256(Dest + "big.bin"), Sha256(source));
    const std::string log = nginx.AccessLog();
    EXPECT_NE(log.find("\"GET /slow/big.bin HTTP/1.0\" 206 "), std::string::npos) << log;
    std::filesystem::remove(source);
}
