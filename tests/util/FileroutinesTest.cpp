/*
 * Tests the file helpers. AddTrailingBackslash appends a slash once, changes its argument in
 * place, and leaves "" and "/" as they are. CurrentDirectory returns the working directory with a
 * trailing slash, even for a path longer than 400 characters. LocalFileExists and LocalFileSize
 * are checked on a plain file, an empty file, a directory, a missing name and two kinds of
 * symbolic link.
 */
#include "util/Fileroutines.h"

#include <cstdio>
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
        // Running it again on a path that already ends in a slash must not add a second one.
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
    // The 24-character temp directory plus four 101-character components gives a path of 428
    // characters.
    for (int i = 0; i < 4; ++i)
        deep /= std::string(100, static_cast<char>('a' + i));
    fs::create_directories(deep);

    fs::current_path(deep);
    EXPECT_EQ(CurrentDirectory(), deep.string() + "/");
    fs::current_path("/");
    // The root keeps its single slash instead of gaining a second one.
    EXPECT_EQ(CurrentDirectory(), "/");

    // The working directory is put back before removal, so later tests run from where they began.
    fs::current_path(saved);
    fs::remove_all(pattern);
}

// The manager decides between "ask about an existing file" and "resume at N" from these two, so a
// missing file, a directory and a dangling link must each read the one way.
TEST(Fileroutines, LocalFileExistsAndSize)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/brisklet-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    {
        std::FILE *f = std::fopen((dir / "five").c_str(), "wb");
        std::fputs("12345", f);
        std::fclose(f);
    }
    {
        std::FILE *f = std::fopen((dir / "empty").c_str(), "wb");
        std::fclose(f);
    }
    fs::create_directory(dir / "sub");
    // The dangling link points at a name that is never created.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_symlink(dir / "five", dir / "link");

    struct TCase
    {
        const char *Name;
        bool Exists;
        int64_t Size;
    };
    // A directory counts as absent with size 0. A missing name is absent with size -1. A dangling
    // link counts as present but has size -1. A link to a file reports the target's size, 5.
    const TCase cases[] = {
        {"five", true, 5},      {"empty", true, 0},     {"sub", false, 0},
        {"missing", false, -1}, {"dangling", true, -1}, {"link", true, 5},
    };
    for (const TCase &c : cases) {
        const std::string path = (dir / c.Name).string();
        EXPECT_EQ(LocalFileExists(path), c.Exists) << c.Name;
        EXPECT_EQ(LocalFileSize(path), c.Size) << c.Name;
    }
    // An empty path reads as missing, the same as a name that does not exist.
    EXPECT_FALSE(LocalFileExists(""));
    EXPECT_EQ(LocalFileSize(""), -1);
    fs::remove_all(dir);
}
