#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Reading the server's control stream: cutting it into reply lines and reading their numbers.

struct TReplyNumber
{
    int64_t Value = 0;
    // RFC 959: a line whose code is followed by "-" is a continuation of a multi-line reply; the
    // reply ends on the line whose code is followed by anything else.
    bool Continuation = false;
    // The digits did not fit the limit: the line cannot be read as a number.
    bool Malformed = false;
    // Index just past the digits (where a second number may follow).
    std::size_t End = 0;
};

// Skips tabs, CRs, LFs and spaces, takes an optional sign and reads decimal digits from `from`
// (through ParseDecimal). No digits read as 0. A magnitude above `limit` marks the number
// malformed instead of overflowing.
TReplyNumber ParseReplyNumber(std::string_view text, std::size_t from = 0, int64_t limit = INT32_MAX);

// The text inside double quotes after white space from `from`, two quotes in a row standing for
// one; the rest of the line when the closing quote is missing; empty when no quote opens.
std::string ParseQuotedText(std::string_view text, std::size_t from);

// What a passive-mode reply names: the port to connect to and, in PASV's 227, an address as well
// ("h1.h2.h3.h4"), which the client only reports: its data connection always goes to the server
// it talks to. Port 0: the reply names no port in 1..65535.
struct TPassiveReply
{
    std::string Address;
    int Port = 0;
};

// EPSV's 229 (RFC 2428): "(|||port|)" after the code, any printable character but a digit in
// place of "|". PASV's 227: the first six numbers after the code, separated by commas,
// "h1,h2,h3,h4,p1,p2", each 0..255, the port being p1 * 256 + p2; the text around them differs
// between servers (RFC 1123), so they are searched for.
TPassiveReply ParsePassiveReply(std::string_view line, bool extended);

// A refusal that says the server does not know the command (500, 501, 502, 504): an older command
// may do what it would have done.
bool IsUnknownCommandReply(int32_t code);

// A refused greeting or login that says the server has too many connections, rather than that the
// user may not log in: 421 (service not available: vsftpd's and Pure-FTPd's limits), or a 530 that
// speaks of too many or of a maximum or limit (ProFTPD's "the maximum number of clients").
bool IsTooManyConnectionsReply(int32_t code, std::string_view line);

// Accepted codes of a command, ended by the first 0. An empty list accepts every code below 500.
using TAcceptedCodes = std::array<int32_t, 16>;
bool IsAcceptedCode(int32_t code, const TAcceptedCodes &accepted);

// Follows the lines of the server's replies. A line "ddd-..." opens a multi-line reply that only a
// line starting with the same "ddd" and no "-" closes; the lines between are free text, whatever
// digits they begin with. A reply whose code is not three digits (100 to 999) counts as 500, so
// that no line without a code can pass for an accepted reply.
class TReplyReader
{
public:
    // Takes the next line; true when it ends a reply. Code() is the reply's code from its first line.
    bool Take(std::string_view line);
    int32_t Code() const { return LastCode; }
    void Reset();

private:
    // The code of the open multi-line reply, 0 when none is open.
    int32_t OpenCode = 0;
    int32_t LastCode = 0;
};

// Holds the control-connection bytes not yet cut into lines in a fixed buffer. One byte of the
// buffer is kept free, so a line of BufferSize - 3 characters plus CR LF is the longest that fits.
class TReplyCutter
{
public:
    static constexpr int BufferSize = 4096;

    // Where the next receive may write, and how many bytes it may take.
    char *FreeSpace();
    int FreeLength() const { return BufferSize - 1 - Count; }
    void Commit(int count);

    // Cuts the next complete line; false when no complete line is held. A line ends at LF, and
    // one CR right before that LF is dropped with it, so servers that end their lines with a bare
    // LF are read as well as those that send CR LF.
    bool NextLine(std::string &line);
    // The buffer is full and holds no complete line: the line being received cannot fit.
    bool Overflowed() const { return Count >= BufferSize - 1; }
    int Length() const { return Count; }
    void Clear();

private:
    std::array<char, BufferSize> Buffer{};
    int Start = 0;
    int Count = 0;
};
