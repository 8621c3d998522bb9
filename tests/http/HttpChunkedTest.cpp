#include "http/HttpChunked.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

struct TDecoded
{
    std::string Document;
    // Bytes the decoder left untaken at the end, and its last word.
    size_t Left = 0;
    bool Done = false;
    std::string Error;
};

// Feeds text in reads of at most piece bytes (all at once for 0), as a connection delivers it.
TDecoded Decode(const std::string &text, size_t piece = 0)
{
    THttpChunkDecoder decoder;
    TDecoded result;
    const auto deliver = [&result](const char *data, size_t count) { result.Document.append(data, count); };
    for (size_t at = 0; at < text.size();) {
        const size_t length = piece == 0 ? text.size() - at : std::min(piece, text.size() - at);
        const size_t taken = decoder.Decode(text.data() + at, length, deliver);
        at += taken;
        if (taken < length) {
            result.Left = text.size() - at;
            break;
        }
    }
    result.Done = decoder.Done();
    result.Error = decoder.Error();
    return result;
}

} // namespace

// Sizes in hexadecimal with extensions, CRLF or bare LF line ends, trailers, and what follows the
// end left untaken; every case the same whatever the reads' size.
TEST(HttpChunked, DecodesWhateverTheReads)
{
    const struct
    {
        std::string Text;
        std::string Document;
        size_t Left;
    } cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", "hello", 0},
        {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", 0},
        {"A\r\n0123456789\r\n0\r\n\r\n", "0123456789", 0},
        {"a;name=value;x=\"q;\"\r\n0123456789\r\n0 ; last\r\n\r\n", "0123456789", 0},
        {"5  \r\nhello\r\n0\r\n\r\n", "hello", 0},
        {"3\nabc\n0\n\n", "abc", 0},
        {"4\r\nab\r\n\r\n0\r\nExpires: never\r\nX-Sum: 1\r\n\r\n", "ab\r\n", 0},
        {"0\r\n\r\n", "", 0},
        {"000\r\n\r\n", "", 0},
        {"2\r\n\0\0\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n"s, "\0\0"s, 17},
    };
    for (const auto &c : cases) {
        for (size_t piece : {0, 1, 2, 3, 7}) {
            const TDecoded decoded = Decode(c.Text, piece);
            EXPECT_TRUE(decoded.Done) << c.Text << " in reads of " << piece << ": " << decoded.Error;
            EXPECT_EQ(decoded.Document, c.Document) << c.Text << " in reads of " << piece;
            EXPECT_EQ(decoded.Left, c.Left) << c.Text << " in reads of " << piece;
        }
    }
}

TEST(HttpChunked, BrokenFramingFailsForGood)
{
    const struct
    {
        std::string Text;
        std::string Error;
    } cases[] = {
        {"x\r\nhello\r\n", "bad chunk size line \"x\""},
        {"\r\n", "bad chunk size line \"\""},
        {"-5\r\nhello\r\n", "bad chunk size line \"-5\""},
        {" 5\r\nhello\r\n", "bad chunk size line \" 5\""},
        {"5 x\r\nhello\r\n", "bad chunk size line \"5 x\""},
        {"5\r\nhelloX\r\n0\r\n\r\n", "a chunk's data is not followed by a line end"},
        {"5\r\nhello\r\r\n0\r\n\r\n", "a chunk's data is not followed by a line end"},
        {"ffffffffffffffffff\r\n", "a chunk is too large: \"ffffffffffffffffff\""},
        {std::string(5000, '1') + "\r\n", "a chunk size line is too long"},
        {"0\r\n" + std::string(5000, 'x') + "\r\n", "a trailer line is too long"},
    };
    for (const auto &c : cases) {
        for (size_t piece : {0, 1, 3}) {
            const TDecoded decoded = Decode(c.Text, piece);
            EXPECT_FALSE(decoded.Done) << c.Text;
            EXPECT_EQ(decoded.Error, "malformed chunked document: " + c.Error) << c.Text.substr(0, 40);
        }
    }
    // An unfinished document is neither done nor broken: more may come.
    const TDecoded cut = Decode("5\r\nhel");
    EXPECT_FALSE(cut.Done);
    EXPECT_EQ(cut.Error, "");
    EXPECT_EQ(cut.Document, "hel");
}
