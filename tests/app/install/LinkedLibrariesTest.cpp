// The programs start without OpenSSL, which the socket loads when the first TLS session starts:
// neither may name libssl or libcrypto among the libraries the dynamic loader maps at its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "Tool.h"

TEST(Linking, ProgramsStartWithoutOpenSsl)
{
    for (const char *program : {BRISKLET_EXE, BRISKLET_BATCH_EXE}) {
        SCOPED_TRACE(program);
        const TToolRun run = RunTool("readelf", {"--dynamic", program});
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        std::vector<std::string> needed;
        std::istringstream lines(run.Out);
        for (std::string line; std::getline(lines, line);) {
            const size_t open =
                line.find("(NEEDED)") != std::string::npos ? line.find('[') : std::string::npos;
            if (open != std::string::npos)
                needed.push_back(line.substr(open + 1, line.find(']', open) - open - 1));
        }
        EXPECT_NE(std::find(needed.begin(), needed.end(), "libQt6Core.so.6"), needed.end()) << run.Out;
        for (const std::string &library : needed)
            EXPECT_FALSE(library.starts_with("libssl.") || library.starts_with("libcrypto.")) << library;
    }
}
