/*
 * Exercises the file and memory streams: reading, writing, seeking and sizing, the wording of open
 * errors, refusal of symbolic links, share-mode locks between two opens of one file, and a failing
 * write on a full device. Each file test works in a fresh directory that SetUp makes and TearDown
 * removes. ExpectOpenFails checks that the error message begins with the action and the quoted
 * path and then names the system's reason.
 */
#include "util/Streams.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "support/Files.h"

namespace {
namespace fs = std::filesystem;

class FileStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather
        // than a literal pointer.
        char pattern[] = "/tmp/brisklet-streams-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    void TearDown() override { fs::remove_all(Dir); }

    std::string PathOf(const std::string &name) const { return (Dir / name).string(); }
    // Reads from the current position to the end; the buffer is sized from Size minus Position, so
    // a short read fails the check.
    static std::string ReadAll(TStream &s)
    {
        std::string text(static_cast<size_t>(s.Size() - s.Position()), '\0');
        EXPECT_EQ(s.Read(text.data(), static_cast<int64_t>(text.size())), static_cast<int64_t>(text.size()));
        return text;
    }

    fs::path Dir;
};

// Expects opening to fail with the message's start and the reason somewhere after it.
void ExpectOpenFails(const std::string &path, uint32_t mode, const std::string &start,
                     const std::string &reason)
{
    // Construction must throw; reaching the next line means the open wrongly succeeded.
    try {
        TFileStream s(path, mode);
        ADD_FAILURE() << "opened " << path;
    } catch (const EStreamError &e) {
        // rfind at position 0 returns 0 only when the message starts with the expected prefix.
        EXPECT_EQ(e.Message.rfind(start + "\"" + path + "\". ", 0), 0u) << e.Message;
        EXPECT_NE(e.Message.find(reason), std::string::npos) << e.Message;
    }
}
} // namespace

TEST_F(FileStreamTest, WritesReadsSeeksAndSizes)
{
    const std::string path = PathOf("a.bin");
    {
        TFileStream s(path, fmCreate);
        EXPECT_EQ(s.Write("hello world", 11), 11);
        EXPECT_EQ(s.Size(), 11);
        EXPECT_EQ(s.Position(), 11);
        EXPECT_EQ(s.Seek(6, soBeginning), 6);
        char buf[16] = {};
        // Asking for 16 bytes at position 6 of 11 returns only the 5 that remain.
        EXPECT_EQ(s.Read(buf, 16), 5);
        EXPECT_EQ(std::string(buf, 5), "world");
        EXPECT_EQ(s.Read(buf, 16), 0) << "end of file";
        // 11 - 5 gives 6, and one step back gives 5, so the underscore overwrites the space
        // between the words.
        EXPECT_EQ(s.Seek(-5, soEnd), 6);
        EXPECT_EQ(s.Seek(-1, soCurrent), 5);
        s.Write("_", 1);
        // Growing by writing past the end leaves a hole of zero bytes.
        s.SetPosition(13);
        // The file was 11 bytes, so writing at 13 leaves bytes 11 and 12 as zeros and makes 14 in
        // all.
        s.Write("!", 1);
    }
    EXPECT_EQ(ReadFile(path), std::string("hello_world\0\0!", 14));
    TFileStream r(path, fmOpenRead);
    EXPECT_EQ(ReadAll(r).substr(0, 11), "hello_world");
    EXPECT_THROW(r.Write("x", 1), EStreamError) << "opened for reading only";
    // A seek that would land before the start throws rather than clamping to 0.
    EXPECT_THROW(r.Seek(-1, soBeginning), EStreamError);
}

TEST_F(FileStreamTest, CreateAndSetSizeTruncate)
{
    const std::string path = PathOf("t.txt");
    WriteFile(path, "old contents that are long");
    {
        // fmCreate empties the 26 bytes that were already there.
        TFileStream s(path, fmCreate);
        EXPECT_EQ(s.Size(), 0);
        s.Write("0123456789", 10);
        // Shrinking from 10 to 4 pulls the position from 10 back to 4; growing to 6 adds two zero
        // bytes and leaves the position alone.
        s.SetSize(4);
        EXPECT_EQ(s.Position(), 4) << "the position follows a shrinking size";
        s.SetSize(6);
        EXPECT_EQ(s.Position(), 4);
    }
    EXPECT_EQ(ReadFile(path), std::string("0123\0\0", 6));
    {
        TFileStream s(path, fmOpenReadWrite);
        // Opening at position 0 and writing two bytes overwrites "01" and keeps the other four.
        s.Write("ab", 2);
    }
    EXPECT_EQ(ReadFile(path), std::string("ab23\0\0", 6)) << "opening for writing does not truncate";
}

TEST_F(FileStreamTest, OpenErrorsNameFileAndReason)
{
    ExpectOpenFails(PathOf("missing"), fmOpenRead, "Cannot open file ", "No such file or directory");
    ExpectOpenFails(PathOf("no/such/dir"), fmCreate, "Cannot create file ", "No such file or directory");
    ExpectOpenFails(Dir.string(), fmOpenRead, "Cannot open file ", "Is a directory");
    ExpectOpenFails(Dir.string(), fmCreate, "Cannot create file ", "Is a directory");
}

TEST_F(FileStreamTest, NoFollowRefusesSymlink)
{
    const std::string target = PathOf("target");
    const std::string link = PathOf("link");
    WriteFile(target, "keep");
    fs::create_symlink(target, link);
    // Both creating and opening through the link are refused, and the refused create must leave
    // the target untouched.
    ExpectOpenFails(link, fmCreate | fmNoFollow, "Cannot create file ", "symbolic links");
    ExpectOpenFails(link, fmOpenRead | fmNoFollow, "Cannot open file ", "symbolic links");
    EXPECT_EQ(ReadFile(target), "keep");
    TFileStream followed(link, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(ReadAll(followed), "keep");
}

TEST_F(FileStreamTest, ShareModesLock)
{
    struct Case
    {
        uint32_t first, second;
        bool secondOpens;
    };
    // Per this table, a second open with fmShareDenyNone succeeds even against an exclusive
    // holder, and a first holder with fmShareDenyNone does not stop an exclusive second open.
    const Case cases[] = {
        {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareExclusive, false},
        {fmOpenRead | fmShareCompat, fmOpenRead | fmShareCompat, false},
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
        {fmOpenRead | fmShareDenyRead, fmOpenWrite | fmShareExclusive, false},
        {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyNone, true},
        {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareExclusive, true},
    };
    const std::string path = PathOf("shared");
    WriteFile(path, "data");
    for (const auto &c : cases) {
        // The first stream stays open for the whole iteration so that the second open meets its
        // lock; it closes before the next case.
        TFileStream first(path, c.first);
        if (c.secondOpens)
            EXPECT_NO_THROW(TFileStream(path, c.second)) << std::hex << c.first << " " << c.second;
        else
            ExpectOpenFails(path, c.second, "Cannot open file ", "in use by another process");
    }
    // A create refused by the lock must not have emptied the file first.
    {
        TFileStream holder(path, fmOpenRead | fmShareExclusive);
        ExpectOpenFails(path, fmCreate, "Cannot create file ", "in use by another process");
    }
    EXPECT_EQ(ReadFile(path), "data");
    // Closing releases the lock.
    EXPECT_NO_THROW(TFileStream(path, fmCreate | fmShareExclusive));
    // Emptying a file, by creating over it or by setting its size, keeps the lock of its writer.
    WriteFile(path, "data");
    {
        TFileStream writer(path, fmCreate | fmShareExclusive);
        ExpectOpenFails(path, fmOpenRead | fmShareDenyWrite, "Cannot open file ",
                        "in use by another process");
        writer.Write("xy", 2);
        // Setting the size to 0 twice covers emptying a file that is already empty; the lock must
        // hold both times.
        writer.SetSize(0);
        writer.SetSize(0);
        ExpectOpenFails(path, fmOpenRead | fmShareDenyWrite, "Cannot open file ",
                        "in use by another process");
        // The write left the position at 2, and emptying moved it back to 0.
        EXPECT_EQ(writer.Position(), 0);
    }
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(FileStreamTest, FullDeviceRaisesOnWrite)
{
    // Skips on systems without /dev/full, which refuses every write with ENOSPC.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TFileStream s("/dev/full", fmOpenWrite | fmShareDenyNone);
    const std::string block(100000, 'x');
    try {
        s.Write(block.data(), static_cast<int64_t>(block.size()));
        ADD_FAILURE() << "write reported success";
    } catch (const EStreamError &e) {
        EXPECT_EQ(e.Message.rfind("Stream write error", 0), 0u) << e.Message;
        EXPECT_NE(e.Message.find("No space left on device"), std::string::npos) << e.Message;
    }
}

TEST(MemoryStream, ReadsWritesSeeksAndSizes)
{
    TMemoryStream m;
    EXPECT_EQ(m.Write("hello", 5), 5);
    EXPECT_EQ(m.Size(), 5);
    // Position 8 in a 5-byte stream: the next write fills bytes 5 to 7 with zeros and makes the
    // size 9.
    m.SetPosition(8);
    m.Write("!", 1);
    EXPECT_EQ(m.Text(), std::string("hello\0\0\0!", 9));
    m.SetPosition(1);
    char buf[4] = {};
    EXPECT_EQ(m.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "ello");
    // One byte before the end of 9 is 8, so the next read returns just that 1 byte.
    EXPECT_EQ(m.Seek(-1, soEnd), 8);
    EXPECT_EQ(m.Read(buf, 4), 1);
    EXPECT_EQ(m.Read(buf, 4), 0);
    m.SetPosition(100);
    EXPECT_EQ(m.Read(buf, 4), 0) << "past the end";
    EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
    // The position stood at 100, and shrinking to 3 pulls it back to 3.
    m.SetSize(3);
    EXPECT_EQ(m.Position(), 3);
    EXPECT_EQ(m.Text(), "hel");
    EXPECT_THROW(m.SetSize(-1), EStreamError);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
}
