#pragma once

#include <deque>
#include <string>

// One SMTP reply: its code and its last line (RFC 5321: a reply goes on while its lines have a
// "-" after the code; the line with a space, or the code alone, ends it).
struct TSmtpReply
{
    // 0 when the last line did not begin with three digits.
    int Code = 0;
    std::string Text;
};

// Cuts the bytes received from a server into replies, wherever the reads split them.
class TSmtpReplyParser
{
public:
    // A line longer than this is cut; the rest up to its end is dropped.
    static constexpr size_t MaxLineLength = 8192;

    void Feed(const char *data, size_t length);
    // Takes the oldest complete reply; false when none is complete yet.
    bool Next(TSmtpReply &reply);
    bool HasReply() const { return !Replies.empty(); }
    void Clear();

private:
    void LineDone();

    std::string Line;
    std::deque<TSmtpReply> Replies;
};
