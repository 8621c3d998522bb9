// brisklet-batch and https: --ca-file trusts a CA for one run, --insecure checks nothing for one
// run with a warning per connection, and neither is saved.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "BatchProcess.h"
#include "support/NginxServer.h"
#include "support/TestCertificates.h"

namespace {

// Counts every place `part` starts in `text`; the search resumes one byte after each match, so
// overlapping matches count too ("aaa" holds "aa" twice).
size_t Count(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(BatchHttps, CAFileAndInsecureHoldForOneRun)
{
    // An empty Error means the test certificates were made and can be used.
    const TTestCertificates &certs = TestCertificates();
    ASSERT_EQ(certs.Error, "");
    // Serves a certificate issued by the test CA, so it is trusted only when that CA is given.
    TNginxServer trusted;
    trusted.TlsCertificate = certs.Server;
    trusted.TlsKey = certs.Key;
    ASSERT_TRUE(trusted.Start()) << trusted.Error();
    // Same key, but a self-signed certificate that no CA file makes trusted.
    TNginxServer selfSigned;
    selfSigned.TlsCertificate = certs.SelfSigned;
    selfSigned.TlsKey = certs.Key;
    ASSERT_TRUE(selfSigned.Start()) << selfSigned.Error();
    // Both servers get the same two files, so the trusted and insecure runs fetch the same names.
    for (const TNginxServer *server : {&trusted, &selfSigned}) {
        std::ofstream(server->Root() + "/a.txt") << "alpha\n";
        std::ofstream(server->Root() + "/b.txt") << "beta\n";
    }
    const std::string url = "https://localhost:" + std::to_string(trusted.TlsPort()) + "/a.txt";

    TBatchDir dir;
    // With no CA given, the trusted server's certificate is not trusted: the entry fails with exit
    // 1 and no a.txt is written.
    const auto refused = dir.Run({"--dest", ".", url});
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find("[Failed!] " + url +
                               " - 404 certificate is not trusted (self-signed or unknown "
                               "issuer)"),
              std::string::npos)
        << refused.Err;
    EXPECT_FALSE(dir.Exists("a.txt"));

    // The same URL succeeds once --ca-file names the CA, yet the TLS CA File setting stays empty
    // afterwards.
    const auto trustedRun = dir.Run({"--ca-file", certs.CAFile, "--dest", ".", url});
    EXPECT_EQ(trustedRun.ExitCode, 0) << trustedRun.Err;
    EXPECT_EQ(dir.Read("a.txt"), "alpha\n");
    EXPECT_EQ(Count(trustedRun.Err, "Warning"), 0u);
    EXPECT_EQ(dir.IniValue("TLS", "CA File"), "") << "the run's CA file is not saved";

    // Two entries, two connections: one warning each in the log, and one for the run without it.
    const std::string base = "https://127.0.0.1:" + std::to_string(selfSigned.TlsPort());
    // One entry and --no-save: only the run-wide warning line is checked here.
    const auto insecure = dir.Run({"--insecure", "--dest", "sub", "--no-save", base + "/b.txt"});
    EXPECT_EQ(insecure.ExitCode, 0) << insecure.Err;
    EXPECT_NE(insecure.Err.find("brisklet-batch: warning: no https certificate is checked in this run "
                                "(--insecure); anyone on the way can read and change the data\n"),
              std::string::npos)
        << insecure.Err;
    // Removing b.txt keeps the next run from skipping it as an existing local file.
    std::filesystem::remove(dir.File("sub/b.txt"));
    // With -v the per-connection warnings show, one for each of the two entries' connections, so
    // the count must be exactly 2.
    const auto insecureRun = dir.Run({"-v", "--insecure", "--dest", "sub", base + "/a.txt", base + "/b.txt"});
    EXPECT_EQ(insecureRun.ExitCode, 0) << insecureRun.Err;
    EXPECT_EQ(dir.Read("sub/a.txt"), "alpha\n");
    EXPECT_EQ(dir.Read("sub/b.txt"), "beta\n");
    EXPECT_EQ(Count(insecureRun.Err, "Warning: the certificate of 127.0.0.1 is not checked (insecure mode): "
                                     "anyone on the way can read and change this download."),
              2u)
        << insecureRun.Err;
    // Matching "nsecure" catches both "insecure" and "Insecure" anywhere in the saved settings.
    EXPECT_EQ(dir.Read("Brisklet.ini").find("nsecure"), std::string::npos) << "never saved";

    // The next run checks again (a URL not in the list yet: one already transferred is not fetched
    // again).
    const auto again = dir.Run({"--dest", "sub", "--existing", "replace", base + "/c.txt"});
    // Without --insecure the self-signed server is refused again, so the new entry fails.
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_NE(again.Err.find("certificate is not trusted"), std::string::npos) << again.Err;
}
