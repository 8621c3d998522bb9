/*
 * Turns bytes received from a server into whole replies. Feed gathers characters into Line across
 * reads, LineDone turns each finished line into a reply or drops it as a continuation, and Next
 * hands out finished replies oldest first. Clear forgets a half line and every waiting reply.
 */
#include "smtp/SmtpReply.h"

namespace {
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

void TSmtpReplyParser::Feed(const char *data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == '\n') {
            LineDone();
        } else if (Line.size() < MaxLineLength) {
            Line.push_back(c);
        }
    }
}

void TSmtpReplyParser::LineDone()
{
    if (!Line.empty() && Line.back() == '\r')
        Line.pop_back();
    const bool coded = Line.size() >= 3 && IsDigit(Line[0]) && IsDigit(Line[1]) && IsDigit(Line[2]);
    // A line such as "250-SIZE" is dropped, and "250 OK" then ends the reply, so Text keeps only
    // the last line.
    const bool continued = coded && Line.size() > 3 && Line[3] == '-';
    if (!continued) {
        TSmtpReply reply;
        reply.Code = coded ? (Line[0] - '0') * 100 + (Line[1] - '0') * 10 + (Line[2] - '0') : 0;
        reply.Text = Line;
        Replies.push_back(std::move(reply));
    }
    Line.clear();
}

bool TSmtpReplyParser::Next(TSmtpReply &reply)
{
    if (Replies.empty())
        return false;
    reply = std::move(Replies.front());
    Replies.pop_front();
    return true;
}

void TSmtpReplyParser::Clear()
{
    Line.clear();
    Replies.clear();
}
