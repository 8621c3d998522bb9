/*
 * Checks PrepareDestination against a table of directories built under a temporary root. Each case
 * gives a path, whether a missing directory may be created, and the expected reason. The result
 * must be empty with the directory present afterwards, or be the full message made of the quoted
 * path and that reason.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <QTemporaryDir>

#include "settings/Destination.h"
#include "support/Files.h"

// A missing destination is made only when asked to; one that cannot take files says why.
TEST(Destination, MadeWhenAskedAndRefusedWithTheReason)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString() + "/";
    WriteFile(root + "file", "");
    std::filesystem::create_directory(root + "readonly");
    chmod((root + "readonly").c_str(), 0555);
    const struct
    {
        std::string Directory;
        bool Create;
        std::string Problem; // after the directory's name; "" when it can be used
    } cases[] = {
        {root, false, ""},
        {root + "new/deep/", true, ""},
        {root + "missing/", false, " does not exist."},
        {root + "file/", true, " is not a directory."},
        {root + "file/sub/", true, " cannot be created: Not a directory."},
        {root + "readonly/", false, " is not writable: Permission denied."},
        {"", true, " does not exist."},
    };
    for (const auto &c : cases) {
        const std::string problem = PrepareDestination(c.Directory, c.Create);
        if (c.Problem.empty()) {
            EXPECT_EQ(problem, "") << c.Directory;
            // A successful create case also proves that every missing level was made, such as both
            // new/ and deep/ for root + "new/deep/".
            EXPECT_TRUE(std::filesystem::is_directory(c.Directory)) << c.Directory;
        } else {
            EXPECT_EQ(problem, "The destination directory \"" + c.Directory + "\"" + c.Problem);
        }
    }
}
