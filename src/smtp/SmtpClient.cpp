#include "smtp/SmtpClient.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include <QEventLoop>

#include "net/WSocket.h"
#include "util/IdleTimer.h"

namespace {
bool HoldsLineBreak(const std::string &s)
{
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string LocalHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}
} // namespace

TSmtpClient::TSmtpClient()
    : Idle(std::make_unique<TIdleTimer>([this] {
        TimedOut = true;
        if (Loop)
            Loop->quit();
    }))
{}

TSmtpClient::~TSmtpClient() = default;

bool TSmtpClient::Connected() const
{
    return Socket && !Closed && Socket->State() == wsConnected;
}

void TSmtpClient::Abort()
{
    Drop();
}

void TSmtpClient::TriggerGetData(int LineNum, std::string &MsgLine, int maxLen, bool &More)
{
    if (OnGetData)
        OnGetData(this, LineNum, MsgLine, maxLen, More);
}

bool TSmtpClient::Mail()
{
    // The caller's window stays live while a message goes out, so the command can come again.
    if (Busy) {
        FErrorMessage = "A message is being sent already";
        return false;
    }
    Busy = true;
    struct TBusyGuard
    {
        bool &Flag;
        ~TBusyGuard() { Flag = false; }
    } guard{Busy};

    FErrorMessage.clear();
    if (!CheckArguments())
        return false;
    // Replies that came while the connection was idle (a server's "421 closing", say) mean it
    // is not fit for another message.
    const bool reused = Connected() && !Parser.HasReply();
    if (!reused) {
        Drop();
        if (!Open()) {
            Drop();
            return false;
        }
    }
    TStepResult result;
    try {
        result = Transaction();
        if (result == srConnectionLost && reused) {
            // The server dropped the idle connection; one fresh attempt.
            Drop();
            FErrorMessage.clear();
            result = Open() ? Transaction() : srFailed;
        }
    } catch (...) {
        Drop();
        throw;
    }
    if (result != srOk) {
        Drop();
        return false;
    }
    return true;
}

bool TSmtpClient::CheckArguments()
{
    if (Host.empty()) {
        FErrorMessage = "No host specified";
        return false;
    }
    if (RcptName.empty()) {
        FErrorMessage = "No recipient specified";
        return false;
    }
    bool broken = HoldsLineBreak(Host) || HoldsLineBreak(Port) || HoldsLineBreak(SignOn) ||
                  HoldsLineBreak(FromName) || HoldsLineBreak(HdrFrom) || HoldsLineBreak(HdrTo) ||
                  HoldsLineBreak(HdrSubject) || HoldsLineBreak(CharSet);
    for (const auto &name : RcptName)
        broken = broken || HoldsLineBreak(name);
    if (broken) {
        FErrorMessage = "A header or address holds a line break or NUL";
        return false;
    }
    return true;
}

bool TSmtpClient::Open()
{
    const std::string cantConnect = "Can't connect to host '" + Host + "'";
    Parser.Clear();
    Closed = false;
    LookupDone = ConnectDone = false;
    SocketError = 0;
    Socket = std::make_unique<TWSocket>();
    Socket->OnDnsLookupDone = [this](TCustomWSocket *, uint16_t error) {
        LookupDone = true;
        SocketError = error;
        Wake();
    };
    Socket->OnSessionConnected = [this](TCustomWSocket *, uint16_t error) {
        ConnectDone = true;
        SocketError = error;
        if (error != 0)
            Closed = true;
        Wake();
    };
    Socket->OnDataAvailable = [this](TCustomWSocket *, uint16_t) { SocketDataAvailable(); };
    Socket->OnDataSent = [this](TCustomWSocket *, uint16_t) { Wake(); };
    Socket->OnSessionClosed = [this](TCustomWSocket *, uint16_t) {
        Closed = true;
        Wake();
    };

    try {
        Socket->DnsLookup(Host);
        TWaitResult wait = WaitUntil([this] { return LookupDone; });
        if (wait != wrReady || SocketError != 0) {
            if (wait == wrTimeout)
                Socket->CancelDnsLookup();
            FErrorMessage = wait == wrTimeout ? TimedOutText() : cantConnect;
            return false;
        }
        // The name, not one address: Connect tries each address the lookup found.
        Socket->Addr = Host;
        Socket->Port = Port;
        Socket->Connect();
        wait = WaitUntil([this] { return ConnectDone; });
        if (wait != wrReady || SocketError != 0) {
            FErrorMessage = wait == wrTimeout ? TimedOutText() : cantConnect;
            return false;
        }
    } catch (const std::exception &) {
        // A bad port text or a name the socket refuses.
        FErrorMessage = cantConnect;
        return false;
    }

    if (WaitReply() != srOk)
        return false;
    if (LastReply.Code != 220) {
        FErrorMessage = LastReply.Text;
        return false;
    }
    const std::string name = SignOn.empty() ? LocalHostName() : SignOn;
    TStepResult result = Command("EHLO " + name, {250});
    // A server that does not know EHLO (RFC 5321 4.1.1.1) is greeted the old way.
    if (result == srFailed && LastReply.Code >= 500 && LastReply.Code <= 504)
        result = Command("HELO " + name, {250});
    return result == srOk;
}

void TSmtpClient::Drop()
{
    if (Socket) {
        auto socket = std::move(Socket);
        socket->OnSessionClosed = nullptr;
        socket->Abort();
    }
    Closed = true;
    Parser.Clear();
}

TSmtpClient::TStepResult TSmtpClient::Transaction()
{
    if (TStepResult r = Command("MAIL FROM:<" + FromName + ">", {250}); r != srOk)
        return r;
    for (const auto &name : RcptName)
        if (TStepResult r = Command("RCPT TO:<" + name + ">", {250, 251}); r != srOk)
            return r;
    if (TStepResult r = Command("DATA", {354}); r != srOk)
        return r;
    if (TStepResult r = SendBody(); r != srOk)
        return r;
    if (TStepResult r = WaitReply(); r != srOk)
        return r;
    if (LastReply.Code != 250) {
        FErrorMessage = LastReply.Text;
        return srFailed;
    }
    return srOk;
}

TSmtpClient::TStepResult TSmtpClient::Command(const std::string &line, std::initializer_list<int> accepted)
{
    if (TStepResult r = Send(line + "\r\n"); r != srOk)
        return r;
    if (TStepResult r = WaitReply(); r != srOk)
        return r;
    for (int code : accepted)
        if (LastReply.Code == code)
            return srOk;
    FErrorMessage = LastReply.Text;
    return srFailed;
}

TSmtpClient::TStepResult TSmtpClient::Send(const std::string &data)
{
    if (!Connected() || Socket->SendStr(data) < 0)
        return Lost();
    return srOk;
}

TSmtpClient::TStepResult TSmtpClient::Lost()
{
    // A server that gives up mid-way usually says why before it closes ("421 ...", "552 ...").
    TSmtpReply reply;
    FErrorMessage = Parser.Next(reply) ? reply.Text : "Connection to host '" + Host + "' closed";
    return srConnectionLost;
}

TSmtpClient::TStepResult TSmtpClient::WaitReply()
{
    const TWaitResult wait = WaitUntil([this] { return Parser.HasReply() || Closed; });
    if (Parser.Next(LastReply))
        return srOk;
    switch (wait) {
    case wrReady:
        return Lost();
    case wrTimeout:
        FErrorMessage = TimedOutText();
        return srFailed;
    case wrInterrupted:
        FErrorMessage = "Sending interrupted";
        return srFailed;
    }
    return srFailed;
}

TSmtpClient::TStepResult TSmtpClient::SendBody()
{
    // The body goes out in pieces, waiting for each to drain, so that a long log neither sits
    // in memory twice nor stalls the event loop.
    constexpr size_t ChunkSize = 65536;
    std::string chunk = HeaderLines();
    for (int lineNum = 1;; ++lineNum) {
        std::string line;
        bool more = false;
        TriggerGetData(lineNum, line, MaxLen, more);
        if (!more)
            break;
        if (line.size() > static_cast<size_t>(MaxLen))
            line.resize(MaxLen);
        // A line break inside a line would end it early and could form the final "." line.
        for (char &c : line)
            if (c == '\r' || c == '\n')
                c = ' ';
        // RFC 5321 4.5.2: a line that begins with a dot gets a second one.
        if (!line.empty() && line[0] == '.')
            chunk += '.';
        chunk.append(line).append("\r\n");
        if (chunk.size() >= ChunkSize) {
            if (TStepResult r = Send(chunk); r != srOk)
                return r;
            chunk.clear();
            const TWaitResult wait = WaitUntil([this] { return Closed || Socket->BufferedByteCount() == 0; });
            if (Closed)
                return Lost();
            if (wait != wrReady) {
                FErrorMessage = wait == wrTimeout ? TimedOutText() : "Sending interrupted";
                return srFailed;
            }
        }
    }
    chunk += ".\r\n";
    return Send(chunk);
}

TSmtpClient::TWaitResult TSmtpClient::WaitUntil(const std::function<bool()> &ready)
{
    if (ready())
        return wrReady;
    QEventLoop loop;
    TimedOut = false;
    Idle->Start(Timeout);
    Loop = &loop;
    TWaitResult result = wrReady;
    while (!ready()) {
        Woken = false;
        loop.exec();
        if (ready())
            break;
        if (TimedOut) {
            result = wrTimeout;
            break;
        }
        // Neither an event of ours nor the timer: the application is leaving its event loop.
        if (!Woken) {
            result = wrInterrupted;
            break;
        }
    }
    Idle->Stop();
    Loop = nullptr;
    return result;
}

void TSmtpClient::Wake()
{
    Idle->Touch();
    Woken = true;
    if (Loop)
        Loop->quit();
}

void TSmtpClient::SocketDataAvailable()
{
    char buffer[4096];
    for (;;) {
        const int n = Socket->Receive(buffer, sizeof buffer);
        if (n > 0) {
            Parser.Feed(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0)
            Closed = true;
        break;
    }
    Wake();
}

std::string TSmtpClient::TimedOutText() const
{
    return "Connection timed out (no data for " + std::to_string(Timeout) + " s)";
}

std::string TSmtpClient::HeaderLines() const
{
    return "From: " + HdrFrom + "\r\n" + "To: " + HdrTo + "\r\n" + "Subject: " + HdrSubject + "\r\n" +
           "Mime-Version: 1.0\r\n" + "Content-Type: text/plain; charset=\"" + CharSet + "\"\r\n" +
           "Date: " + RFC5322Date(static_cast<long long>(std::time(nullptr))) + "\r\n" + "\r\n";
}

std::string RFC5322Date(long long unixSeconds)
{
    static const char *const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    const long offset = local.tm_gmtoff / 60;
    const long absOffset = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", Days[local.tm_wday],
                  local.tm_mday, Months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
    return text;
}
