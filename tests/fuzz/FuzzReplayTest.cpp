// Every input kept for a fuzz target (its seed corpus and each input that once broke it) goes
// through the same entry function as in the fuzzer, so a parser regression fails the ordinary run.
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "FuzzEntries.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path &file)
{
    std::string bytes;
    if (std::FILE *in = std::fopen(file.c_str(), "rb")) {
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            bytes.append(buffer, count);
        std::fclose(in);
    }
    return bytes;
}

} // namespace

TEST(FuzzReplay, KeptInputsHold)
{
    for (const TFuzzTarget &target : FuzzTargets()) {
        int replayed = 0;
        for (const char *kind : {"corpus", "regressions"}) {
            const fs::path folder = fs::path(BRISKLET_FUZZ_DIR) / kind / target.Name;
            if (!fs::is_directory(folder))
                continue;
            for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
                if (!entry.is_regular_file())
                    continue;
                const std::string bytes = ReadAll(entry.path());
                EXPECT_EQ("", target.Entry(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()))
                    << entry.path();
                ++replayed;
            }
        }
        // A target without a seed would make this test pass on nothing.
        EXPECT_GT(replayed, 0) << target.Name;
    }
}
