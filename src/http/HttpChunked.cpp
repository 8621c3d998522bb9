/*
 * Undoes chunked coding as a state machine that resumes on each Decode call where the last one
 * stopped. Size and trailer lines build up in Line across reads through TakeLine and are read once
 * complete by SizeLineEnded or TrailerLineEnded. Data passes through by count in DataLeft, and
 * Fail ends everything in csFailed with a reason.
 */
#include "http/HttpChunked.h"

#include <algorithm>
#include <cstring>

#include "util/Stringroutines.h"

namespace {

// Far beyond any document, and small enough that the count cannot overflow.
constexpr uint64_t MaxChunkSize = uint64_t{1} << 60;

// Gives -1 for a character that is not a hex digit, which ends the digit loop in SizeLineEnded.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Shown(const std::string &line)
{
    // At most 60 characters of the line, escaped and quoted, with "..." when cut, so that an error
    // message stays short even for a line of 4096 characters.
    return "\"" + EscapeControls(line.substr(0, 60)) + (line.size() > 60 ? "...\"" : "\"");
}

} // namespace

size_t THttpChunkDecoder::Decode(const char *data, size_t length,
                                 const std::function<void(const char *, size_t)> &deliver)
{
    size_t at = 0;
    while (at < length && !Stopped) {
        switch (State) {
        case csSizeLine:
        case csTrailer: {
            bool complete = false;
            // An incomplete line has taken every byte into Line; the next read goes on with it.
            if (!TakeLine(data, length, at, complete) || !complete)
                return at;
            if (State == csSizeLine)
                SizeLineEnded();
            else
                TrailerLineEnded();
            Line.clear();
            break;
        }
        case csData: {
            // The lesser of the bytes at hand and DataLeft: with 10 bytes left and DataLeft 4,
            // four are delivered and csDataEnd takes the next.
            const size_t count = static_cast<size_t>(std::min<uint64_t>(length - at, DataLeft));
            const char *run = data + at;
            at += count;
            DataLeft -= count;
            // The state moves before deliver is called, so a Stop from inside deliver finds the
            // chunk already finished.
            if (DataLeft == 0)
                State = csDataEnd;
            deliver(run, count);
            break;
        }
        case csDataEnd:
            // RFC 9112: the data is followed by CRLF; a bare LF is taken as the header's lines are.
            if (data[at] == '\n') {
                State = csSizeLine;
                DataEndReturn = false;
            } else if (data[at] == '\r' && !DataEndReturn) {
                // DataEndReturn outlasts the read, so a CR ending one read and an LF opening the
                // next still make one line end; a second CR fails.
                DataEndReturn = true;
            } else {
                Fail("a chunk's data is not followed by a line end");
                return at;
            }
            ++at;
            break;
        case csDone:
        case csFailed:
            return at;
        }
    }
    return at;
}

bool THttpChunkDecoder::TakeLine(const char *data, size_t length, size_t &at, bool &complete)
{
    const auto *feed = static_cast<const char *>(std::memchr(data + at, '\n', length - at));
    const size_t end = feed != nullptr ? static_cast<size_t>(feed - data) : length;
    Line.append(data + at, end - at);
    // One byte over MaxLineLength leaves room for the CR that is stripped below.
    if (Line.size() > MaxLineLength + 1) {
        Fail(State == csSizeLine ? "a chunk size line is too long" : "a trailer line is too long");
        return false;
    }
    complete = feed != nullptr;
    at = complete ? end + 1 : end;
    if (complete && !Line.empty() && Line.back() == '\r')
        Line.pop_back();
    return true;
}

void THttpChunkDecoder::SizeLineEnded()
{
    uint64_t size = 0;
    size_t at = 0;
    // Reads the leading hex digits: "1a;x=y" gives 26, with the extension left after them.
    for (; at < Line.size() && HexValue(Line[at]) >= 0; ++at) {
        size = size * 16 + static_cast<uint64_t>(HexValue(Line[at]));
        if (size > MaxChunkSize) {
            Fail("a chunk is too large: " + Shown(Line));
            return;
        }
    }
    const size_t rest = Line.find_first_not_of(" \t", at);
    // After the size only chunk extensions may come (";name=value"), which mean nothing here.
    if (at == 0 || (rest != std::string::npos && Line[rest] != ';')) {
        Fail("bad chunk size line " + Shown(Line));
        return;
    }
    DataLeft = size;
    // A size of 0 marks the last chunk, which the trailer lines follow.
    State = size == 0 ? csTrailer : csData;
}

void THttpChunkDecoder::TrailerLineEnded()
{
    // The empty line ends the document; Decode then leaves any later bytes untaken.
    if (Line.empty()) {
        State = csDone;
        return;
    }
    // The 2 counts the line end that TakeLine removed.
    TrailerSize += Line.size() + 2;
    if (TrailerSize > MaxTrailerSize)
        Fail("the trailer lines are too large");
}

void THttpChunkDecoder::Fail(const std::string &reason)
{
    State = csFailed;
    FError = "malformed chunked document: " + reason;
}
