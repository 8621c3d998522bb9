/*
 * Tests the client's pure functions without any server or event loop. TReplyCutter is fed by
 * copying bytes into FreeSpace and then calling Commit with their count, after which NextLine
 * hands out complete lines; the tests check that the cutting does not depend on where reads split
 * the stream, and what happens when a line cannot fit. The rest checks reply-number, quoted-text
 * and passive-reply parsing, the display, statistics and data-connection texts, and TFtpClient's
 * defaults, URL splitting and share mode.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ftp/FtpFormat.h"
#include "ftp/FtpReply.h"
#include "ftp/Ftpcli.h"

// The pure parts of the FTP client: cutting the control stream, reading codes and quoted texts,
// and the texts the client builds.

namespace {

// Feeds `stream` to a cutter in two reads split at `split`, collecting every complete line.
std::vector<std::string> CutInTwo(const std::string &stream, std::size_t split)
{
    TReplyCutter cutter;
    std::vector<std::string> lines;
    std::string line;
    // The copy writes straight into the free room without checking its size, so each part must fit
    // in FreeLength; the streams used here are short enough.
    for (const std::string &part : {stream.substr(0, split), stream.substr(split)}) {
        std::copy(part.begin(), part.end(), cutter.FreeSpace());
        cutter.Commit(static_cast<int>(part.size()));
        while (cutter.NextLine(line))
            lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(FtpReplyCutter, CutsTheSameLinesWhereverTheStreamIsSplit)
{
    // A line ends at LF; one CR right before it goes with it, any other CR is text.
    const std::string stream = "150-First line\r\n150-Second\rline\nwith a bare LF\r\n\r\n\n150 Last\r\n"
                               "226 two CRs\r\r\n226 Tail";
    // "226 Tail" has no LF, so it stays buffered and is never returned; in "226 two CRs\r\r\n"
    // only the CR next to the LF is dropped.
    const std::vector<std::string> expected = {"150-First line", "150-Second\rline", "with a bare LF", "", "",
                                               "150 Last",       "226 two CRs\r"};
    // Every split, 0 and the full length included, so one of the two reads may be empty.
    for (std::size_t split = 0; split <= stream.size(); ++split)
        EXPECT_EQ(CutInTwo(stream, split), expected) << "split at " << split;
}

TEST(FtpReplyCutter, KeepsAnUnfinishedLineAndRefusesOneThatCannotFit)
{
    TReplyCutter cutter;
    // The longest line that fits: everything but the one byte kept free, CR LF included.
    const std::string longest = std::string(TReplyCutter::BufferSize - 3, 'x') + "\r\n";
    ASSERT_EQ(cutter.FreeLength(), static_cast<int>(longest.size()));
    std::copy(longest.begin(), longest.end(), cutter.FreeSpace());
    cutter.Commit(static_cast<int>(longest.size()));
    std::string line;
    ASSERT_TRUE(cutter.NextLine(line));
    EXPECT_EQ(line.size(), longest.size() - 2);
    EXPECT_FALSE(cutter.Overflowed());

    const std::string tooLong(TReplyCutter::BufferSize, 'y');
    cutter.Commit(0);
    std::copy(tooLong.begin(), tooLong.begin() + cutter.FreeLength(), cutter.FreeSpace());
    // Commit limits the count to the free room, so Length stops at BufferSize - 1; a full buffer
    // with no LF gives no line and sets Overflowed.
    cutter.Commit(10000); // never more than the free room
    EXPECT_EQ(cutter.Length(), TReplyCutter::BufferSize - 1);
    EXPECT_FALSE(cutter.NextLine(line));
    EXPECT_TRUE(cutter.Overflowed());
}

TEST(FtpReplyNumber, ReadsCodesKindsAndRefusesOverflow)
{
    struct Case
    {
        const char *Text;
        int64_t Value;
        bool Continuation;
        bool Malformed;
    };
    // Leading blanks are skipped; text with no digits gives 0 without being malformed; a sign is
    // read; '-' right after the number marks a continuation; and with the default limit, values
    // past 2147483647 are malformed with Value 0.
    const Case cases[] = {
        {"220 Ready", 220, false, false},
        {"230-Welcome", 230, true, false},
        {"  \t213 1234", 213, false, false},
        {"", 0, false, false},
        {"no digits", 0, false, false},
        {"-5 odd", -5, false, false},
        {"+7-x", 7, true, false},
        {"226", 226, false, false},
        {"2147483647 max", 2147483647, false, false},
        {"2147483648 over", 0, false, true},
        {"99999999999999999999999 huge", 0, false, true},
    };
    for (const Case &c : cases) {
        const TReplyNumber n = ParseReplyNumber(c.Text);
        EXPECT_EQ(n.Value, c.Value) << c.Text;
        EXPECT_EQ(n.Continuation, c.Continuation) << c.Text;
        EXPECT_EQ(n.Malformed, c.Malformed) << c.Text;
    }
    // A file size after the code is read in 64 bits.
    const std::string size = "213 5000000000";
    // The second call starts at the End of the code and raises the limit to INT64_MAX, reading the
    // size after the code.
    EXPECT_EQ(ParseReplyNumber(size, ParseReplyNumber(size).End, INT64_MAX).Value, 5000000000);
}

TEST(FtpReplyNumber, QuotedDirectoryAndAcceptedCodes)
{
    // From offset 3: doubled quotes become one, a missing closing quote keeps the rest of the
    // line, and no quote gives an empty text.
    EXPECT_EQ(ParseQuotedText("257 \"/pub/a \"\"b\"\"\" created", 3), "/pub/a \"b\"");
    EXPECT_EQ(ParseQuotedText("257 \"/no/close", 3), "/no/close");
    EXPECT_EQ(ParseQuotedText("250 CWD ok", 3), "");

    // With an empty list every code below 500 is accepted; with a list only its codes are, and 0
    // is not.
    const TAcceptedCodes none{};
    EXPECT_TRUE(IsAcceptedCode(499, none));
    EXPECT_FALSE(IsAcceptedCode(500, none));
    const TAcceptedCodes list{250, 257};
    EXPECT_TRUE(IsAcceptedCode(257, list));
    EXPECT_FALSE(IsAcceptedCode(200, list));
    EXPECT_FALSE(IsAcceptedCode(0, list));
}

TEST(FtpFormat, TransferStatistics)
{
    // The second argument is milliseconds, shown as whole seconds, and no rate appears when it is
    // 0. The expected rates show two roundings: 20000 * 1000 / 3000 = 6666, while 100000 gives
    // 100000 / 3000 = 33 times 1000 = 33000.
    EXPECT_EQ(FormatTransferStats(512, 0), "512 bytes received/sent in 0 seconds");
    EXPECT_EQ(FormatTransferStats(20000, 3000), "20000 bytes received/sent in 3 seconds (6666 Bytes/sec)");
    EXPECT_EQ(FormatTransferStats(100000, 3000), "100000 bytes received/sent in 3 seconds (33000 Bytes/sec)");
    EXPECT_EQ(FormatTransferStats(32767, 7), "32767 bytes received/sent in 0 seconds (4681000 Bytes/sec)");
    // Counts past 32 bits stay exact.
    EXPECT_EQ(FormatTransferStats(5000000000, 2000),
              "5000000000 bytes received/sent in 2 seconds (2500000000 Bytes/sec)");
}

TEST(FtpFormat, CommandsAndNotes)
{
    // Masking is case-insensitive and needs "PASS" followed by a space, so PASSIVE is left as it
    // is.
    EXPECT_EQ(FtpCommandForDisplay("PASS secret"), "PASS ********");
    EXPECT_EQ(FtpCommandForDisplay("pass x"), "pass ********");
    EXPECT_EQ(FtpCommandForDisplay("PASSIVE"), "PASSIVE");
    EXPECT_EQ(FtpCommandForDisplay("USER anonymous"), "USER anonymous");

    EXPECT_EQ(FormatPortCommand("10.1.2.3", "127.0.0.1", 0x1234), "PORT 127,0,0,1,18,52");
    EXPECT_EQ(FormatPortCommand("10.1.2.3", "10.9.9.9", 1025), "PORT 10,1,2,3,4,1");

    using Pieces = std::vector<std::string>;
    // CR LF or LF ends a line and a final line end adds no empty piece; "\n\nab" gives a single
    // empty piece before "ab".
    EXPECT_EQ(SplitDataLines("ab\r\ncd"), (Pieces{"ab", "cd"}));
    EXPECT_EQ(SplitDataLines("\n\nab"), (Pieces{"", "ab"}));
    EXPECT_EQ(SplitDataLines("ab\r\n"), (Pieces{"ab"}));
    EXPECT_EQ(SplitDataLines(""), Pieces{});
}

TEST(FtpFormat, DataConnectionCommandForEachModeAndFamily)
{
    // Active mode gives PORT for IPv4 and EPRT with family 2 for IPv6, without the interface
    // suffix. Passive mode gives EPSV, or PASV when the second flag is set, and an empty text for
    // PASV with an IPv6 address.
    EXPECT_EQ(DataConnectionCommand(false, false, "10.1.2.3", "10.9.9.9", 1025), "PORT 10,1,2,3,4,1");
    EXPECT_EQ(DataConnectionCommand(false, false, "::1", "::1", 1025), "EPRT |2|::1|1025|");
    EXPECT_EQ(DataConnectionCommand(false, false, "fe80::1%eth0", "fe80::2%eth0", 1025),
              "EPRT |2|fe80::1|1025|")
        << "the interface is this side's own business";
    EXPECT_EQ(DataConnectionCommand(true, false, "10.1.2.3", "10.9.9.9", 0), "EPSV");
    EXPECT_EQ(DataConnectionCommand(true, true, "10.1.2.3", "10.9.9.9", 0), "PASV");
    EXPECT_EQ(DataConnectionCommand(true, false, "::1", "::1", 0), "EPSV");
    EXPECT_EQ(DataConnectionCommand(true, true, "::1", "::1", 0), "") << "PASV cannot reach IPv6";
}

TEST(FtpReplyNumber, PortOfAPassiveReply)
{
    struct Case
    {
        const char *Line;
        bool Extended;
        int Port;
        const char *Address;
    };
    // For 229 the port sits between three identical delimiters and one more, any character serving
    // as the delimiter; 0, 65536, a sign, an overflow or a missing delimiter give port 0, and the
    // address stays empty. For 227, six numbers separated by bare commas give address and port,
    // here 25 * 256 + 46 = 6446; port 0, a byte of 256, a missing or empty number, or spaces give
    // port 0 and no address.
    const Case cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", true, 6446, ""},
        {"229 Ok (!!!65535!)", true, 65535, ""},
        {"229 (|||1|)", true, 1, ""},
        {"229 Entering Extended Passive Mode (|||65536|)", true, 0, ""},
        {"229 Entering Extended Passive Mode (|||0|)", true, 0, ""},
        {"229 Entering Extended Passive Mode (|||99999999999999999999|)", true, 0, ""},
        {"229 Entering Extended Passive Mode (|||6446)", true, 0, ""},
        {"229 Entering Extended Passive Mode (||6446|)", true, 0, ""},
        {"229 Entering Extended Passive Mode (1116446|)", true, 0, ""},
        {"229 Entering Extended Passive Mode (|||+80|)", true, 0, ""},
        {"229 Entering Extended Passive Mode", true, 0, ""},
        {"227 Entering Passive Mode (127,0,0,1,25,46)", false, 25 * 256 + 46, "127.0.0.1"},
        {"227 =10,1,2,3,255,255", false, 65535, "10.1.2.3"},
        {"227 Entering Passive Mode (127,0,0,1,0,1)", false, 1, "127.0.0.1"},
        {"227 Entering Passive Mode (127,0,0,1,0,0)", false, 0, ""},
        {"227 Entering Passive Mode (127,0,0,1,256,0)", false, 0, ""},
        {"227 Entering Passive Mode (127,0,0,1,25)", false, 0, ""},
        {"227 Entering Passive Mode (127,0,0,1,25,)", false, 0, ""},
        {"227 Entering Passive Mode (127, 0, 0, 1, 25, 46)", false, 0, ""},
        {"227 Entering Passive Mode", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case &c : cases) {
        const TPassiveReply reply = ParsePassiveReply(c.Line, c.Extended);
        EXPECT_EQ(reply.Port, c.Port) << c.Line;
        EXPECT_EQ(reply.Address, c.Address) << c.Line;
    }
}

TEST(FtpClientProperties, UrlSplittingAndShareMode)
{
    TFtpClient client;
    // The defaults: the service name "ftp" as port, binary mode, exclusive sharing, a timeout of
    // 15 and the ready state.
    EXPECT_EQ(client.Port, "ftp");
    EXPECT_TRUE(client.Binary());
    EXPECT_EQ(client.ShareMode(), ftpShareExclusive);
    EXPECT_EQ(client.Timeout, 15);
    EXPECT_EQ(client.State(), ftpReady);

    struct Case
    {
        const char *Url;
        const char *Host, *Dir, *File;
    };
    const Case cases[] = {
        {"ftp://host/pub/a.zip", "host", "/pub/", "a.zip"},
        {"ftp://host/a.zip", "host", "/", "a.zip"},
        {"ftp://host/pub/", "host", "/pub/", ""},
        {"ftp://user:pw@host:21/x", "user:pw@host:21", "/", "x"},
        {"ftp://hostonly", "", "", "hostonly"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(client.SetURL(c.Url)) << c.Url;
        EXPECT_EQ(client.HostName, c.Host) << c.Url;
        EXPECT_EQ(client.HostDirName, c.Dir) << c.Url;
        EXPECT_EQ(client.HostFileName, c.File) << c.Url;
    }
    // The scheme must be "ftp" in lower case; a refused URL leaves the last case's host and file
    // in place.
    EXPECT_FALSE(client.SetURL("FTP://other/b"));
    EXPECT_FALSE(client.SetURL("http://other/b"));
    EXPECT_EQ(client.HostName, "");
    EXPECT_EQ(client.HostFileName, "hostonly");

    for (TFtpShareMode mode :
         {ftpShareCompat, ftpShareExclusive, ftpShareDenyWrite, ftpShareDenyRead, ftpShareDenyNone}) {
        client.SetShareMode(mode);
        EXPECT_EQ(client.ShareMode(), mode);
    }
    // A value outside the enum reads back as ftpShareExclusive, not as the DenyNone set just
    // before.
    client.SetShareMode(static_cast<TFtpShareMode>(9));
    EXPECT_EQ(client.ShareMode(), ftpShareExclusive);
}
