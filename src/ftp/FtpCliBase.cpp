/*
 * Holds the client's application-facing state: share-mode translation, command sending with its
 * checks and display, the single step setter that fires the step and state events, request
 * start-up and completion posting. A command passes through CheckCommandText, OnCommand, OnDisplay
 * and then Control. Completions go into Posts and come back later from the event loop as
 * OnRequestDone, with PendingCompletions counting those still in flight.
 */
#include "ftp/FtpCliBase.h"

#include "ftp/FtpFormat.h"
#include "ftp/Ftpcli.h"
#include "util/Posting.h"
#include "util/Streams.h"

// The component's interface state: properties, sending and showing commands, the one transition
// of the step and the posting of completions.

TFtpCliBase::TFtpCliBase()
    : Posts(std::make_unique<TPostQueue>())
{}

TFtpCliBase::~TFtpCliBase() = default;

TFtpShareMode TFtpCliBase::ShareMode() const
{
    // Any stored value not listed here, fmShareExclusive among them, reads back as
    // ftpShareExclusive.
    switch (FShareMode) {
    case fmShareCompat:
        return ftpShareCompat;
    case fmShareDenyWrite:
        return ftpShareDenyWrite;
    case fmShareDenyRead:
        return ftpShareDenyRead;
    case fmShareDenyNone:
        return ftpShareDenyNone;
    }
    return ftpShareExclusive;
}

void TFtpCliBase::SetShareMode(TFtpShareMode value)
{
    switch (value) {
    case ftpShareCompat:
        FShareMode = fmShareCompat;
        return;
    case ftpShareExclusive:
        FShareMode = fmShareExclusive;
        return;
    case ftpShareDenyWrite:
        FShareMode = fmShareDenyWrite;
        return;
    case ftpShareDenyRead:
        FShareMode = fmShareDenyRead;
        return;
    case ftpShareDenyNone:
        FShareMode = fmShareDenyNone;
        return;
    }
    // A value outside the enumeration is stored as exclusive.
    FShareMode = fmShareExclusive;
}

TCustomFtpCli *TFtpCliBase::Self()
{
    return static_cast<TCustomFtpCli *>(this);
}

bool TFtpCliBase::Connected() const
{
    return Control.NotClosed();
}

void TFtpCliBase::CheckCommandText(const std::string &Cmd) const
{
    // A line break would let an argument smuggle a second command onto the control connection.
    if (Cmd.find_first_of("\r\n") != std::string::npos)
        throw FtpException("FTP command contains a line break");
}

void TFtpCliBase::SendCommand(const std::string &Cmd)
{
    CheckCommandText(Cmd);
    std::string text = Cmd;
    if (OnCommand)
        OnCommand(Self(), text);
    // Checked again because OnCommand may have rewritten the text, for example by appending a CR.
    CheckCommandText(text);
    TriggerDisplay("> " + FtpCommandForDisplay(text));
    Control.Send(text);
}

void TFtpCliBase::TriggerDisplay(const std::string &Msg)
{
    if (OnDisplay) {
        std::string text = Msg;
        OnDisplay(Self(), text);
    }
}

void TFtpCliBase::DisplayLastResponse()
{
    TriggerDisplay("< " + Request.LastResponse);
}

void TFtpCliBase::CheckReady()
{
    const TFtpState state = State();
    if (state != ftpReady && state != ftpInternalReady)
        throw FtpException("FTP component not ready");
}

void TFtpCliBase::SetErrorMessage()
{
    // Keeps the first failure: later replies do not overwrite it.
    if (Request.ErrorMessage.empty())
        Request.ErrorMessage = Request.LastResponse;
}

void TFtpCliBase::SetStep(TFtpStep Next)
{
    // Setting the current step again fires no events.
    if (FStep == Next)
        return;
    const TFtpStep from = FStep;
    FStep = Next;
    StepChanged(from, Next);
    if (OnStepChange)
        OnStepChange(Self(), from, Next);
    // Steps whose table rows share one public state fire only OnStepChange.
    if (FtpStepRow(from).State != FtpStepRow(Next).State && OnStateChange)
        OnStateChange(Self());
}

void TFtpCliBase::BeginRequest(TFtpRequest Kind, bool Sequence)
{
    // A REST sent as a command of its own stands for the next transfer on the connection, as it
    // does for the server; a high-level operation decides its restart point itself.
    const int64_t restart = Request.RestartOffset;
    // Every result, counter and ErrorMessage of the previous request is dropped here, so the
    // getters read defaults until the new request fills them.
    Request = TFtpRequestState{};
    Request.Kind = Kind;
    Request.IsSequence = Sequence;
    if (!Sequence)
        Request.RestartOffset = restart;
}

void TFtpCliBase::PostCompletion(TFtpRequest Kind, uint16_t Error)
{
    // Counted before posting, so a waiter sees the completion as pending until the lambda has run
    // OnRequestDone.
    ++PendingCompletions;
    Posts->Post([this, Kind, Error] {
        --PendingCompletions;
        ++CompletionsDelivered;
        LastCompletionError = Error;
        WMFtpRequestDone(Kind, Error);
    });
}

void TFtpCliBase::WMFtpRequestDone(TFtpRequest RqType, uint16_t Error)
{
    if (OnRequestDone)
        OnRequestDone(Self(), RqType, Error);
}
