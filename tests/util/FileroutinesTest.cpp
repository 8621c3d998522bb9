#include "util/Fileroutines.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

TEST(Fileroutines, AddTrailingBackslash)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/tmp", "/tmp/"}, {"/tmp/", "/tmp/"}, {"/", "/"}, {"", ""}, {"a", "a/"}, {"a b/c d", "a b/c d/"},
    };
    for (const auto &[in, out] : cases) {
        std::string path = in;
        EXPECT_EQ(AddTrailingBackslash(path), out) << in;
        EXPECT_EQ(path, out) << "the caller's variable changes too";
        EXPECT_EQ(AddTrailingBackslash(path), out) << "applied twice";
    }
}

TEST(Fileroutines, CurrentDirectory)
{
    namespace fs = std::filesystem;
    const fs::path saved = fs::current_path();
    // Deeper than the 260 characters some systems allow: the path must come back whole.
    char pattern[] = "/tmp/brisklet-cwd-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path deep = pattern;
    for (int i = 0; i < 4; ++i)
        deep /= std::string(100, static_cast<char>('a' + i));
    fs::create_directories(deep);

    fs::current_path(deep);
    EXPECT_EQ(CurrentDirectory(), deep.string() + "/");
    fs::current_path("/");
    EXPECT_EQ(CurrentDirectory(), "/");

    fs::current_path(saved);
    fs::remove_all(pattern);
}
