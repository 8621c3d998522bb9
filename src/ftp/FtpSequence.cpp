#include "ftp/Ftpcli.h"

#include <filesystem>

#include "net/WSocket.h"
#include "util/Fileroutines.h"
#include "util/Streams.h"

// High-level operations: several steps run inside one request that reports once, in a fixed order
// whatever order the caller thinks of. Also REST, QUIT and abort, which they lean on.

namespace {

constexpr TFtpFct StepOrder[] = {
    ftpFctOpen, ftpFctUser,    ftpFctPass,  ftpFctCwd,    ftpFctCDup, ftpFctTypeSet, ftpFctSize, ftpFctPort,
    ftpFctRest, ftpFctGet,     ftpFctPut,   ftpFctAppend, ftpFctDir,  ftpFctLs,      ftpFctSyst, ftpFctMkd,
    ftpFctRmd,  ftpFctRenFrom, ftpFctRenTo, ftpFctDele,   ftpFctPwd,  ftpFctQuote,   ftpFctQuit,
};

constexpr TFtpFctSet LoginSteps = FtpFctSet(ftpFctOpen, ftpFctUser, ftpFctPass);

} // namespace

void TCustomFtpCli::HighLevelAsync(TFtpRequest RqType, TFtpFctSet Fcts)
{
    if (ControlOpen && (Fcts & FtpFctBit(ftpFctOpen)) != 0)
        throw FtpException("FTP component already connected");
    CheckReady();
    KeptResponse = FLastResponse;
    KeptStatusCode = -1;
    CurrentRequest = RqType;
    StepResult = 0;
    PendingSteps = Fcts;
    LastStep = ftpFctNone;
    SequenceResult = 0;
    InSequence = true;
    FLastResponse.clear();
    FErrorMessage.clear();
    StartingSequence = true;
    DoHighLevelAsync();
}

void TCustomFtpCli::DoHighLevelAsync()
{
    // Only the first step runs inside the caller's call; a check raising there is the caller's.
    const bool starting = StartingSequence;
    StartingSequence = false;
    for (;;) {
        if (FState == ftpAbort) {
            PendingSteps = 0;
            SequenceResult = 426;
            FErrorMessage = "426 Operation aborted.";
        }
        SequenceNext = &TCustomFtpCli::DoHighLevelAsync;
        if (StepResult != 0) {
            // A failure skips every remaining step but QUIT; a failing QUIT ends the operation.
            SequenceResult = StepResult;
            const TFtpFctSet quit = FtpFctBit(ftpFctQuit);
            PendingSteps = (LastStep != ftpFctQuit && (PendingSteps & quit) != 0) ? quit : 0;
        }
        ExtractMoreResults();

        TFtpFct step = ftpFctNone;
        for (const TFtpFct fct : StepOrder) {
            if ((PendingSteps & FtpFctBit(fct)) == 0)
                continue;
            PendingSteps &= ~FtpFctBit(fct);
            if (fct == ftpFctPass && LastStep == ftpFctUser && FStatusCode != 331)
                continue; // logged in by USER alone
            if (fct == ftpFctCwd && HostDirName.empty())
                continue;
            step = fct;
            break;
        }
        if (step == ftpFctNone)
            break;

        if (step != ftpFctOpen && !ControlOpen) {
            if (starting) {
                InSequence = false;
                SequenceNext = nullptr;
                PendingSteps = 0;
                throw FtpException("FTP component not connected");
            }
            // The server is gone (greeting refused, connection closed): no later step can start,
            // QUIT included.
            PendingSteps = 0;
            if (SequenceResult == 0) {
                SequenceResult = 421;
                if (FErrorMessage.empty())
                    FErrorMessage = "421 Control connection closed by the server";
            }
            break;
        }

        // A download resumes only where the server confirmed the restart point.
        if (step == ftpFctGet && !(LastStep == ftpFctRest && FRestartOffset >= 0 && FStatusCode == 350))
            FRestartOffset = 0;
        LastStep = step;
        try {
            RunStep(step);
            return;
        } catch (const std::exception &e) {
            if (starting) {
                InSequence = false;
                SequenceNext = nullptr;
                PendingSteps = 0;
                throw;
            }
            // Raised from inside a socket notification, where nobody would catch it: the step fails
            // as if the server had refused its arguments.
            FLastResponse = std::string("501 ") + e.what();
            FStatusCode = 501;
            SetErrorMessage();
            TriggerDisplay("! " + std::string(e.what()));
            StepResult = 501;
        }
    }
    PendingSteps = 0;
    SequenceNext = nullptr;
    DoneReported = false;
    TriggerRequestDone(SequenceResult);
}

void TCustomFtpCli::RunStep(TFtpFct Fct)
{
    switch (Fct) {
    case ftpFctNone:
        return;
    case ftpFctOpen:
        return OpenAsync();
    case ftpFctUser:
        return UserAsync();
    case ftpFctPass:
        return PassAsync();
    case ftpFctCwd:
        return CwdAsync();
    case ftpFctCDup:
        return CDupAsync();
    case ftpFctTypeSet:
        return TypeSetAsync();
    case ftpFctSize:
        return SizeAsync();
    case ftpFctPort:
        return PortAsync();
    case ftpFctRest:
        return RestAsync();
    case ftpFctGet:
        return ExecGetAsync();
    case ftpFctPut:
        return ExecPutAsync();
    case ftpFctAppend:
        return ExecAppendAsync();
    case ftpFctDir:
        return ExecDirAsync();
    case ftpFctLs:
        return ExecLsAsync();
    case ftpFctSyst:
        return SystAsync();
    case ftpFctMkd:
        return MkdAsync();
    case ftpFctRmd:
        return RmdAsync();
    case ftpFctRenFrom:
        return RenFromAsync();
    case ftpFctRenTo:
        return RenToAsync();
    case ftpFctDele:
        return DeleAsync();
    case ftpFctPwd:
        return PwdAsync();
    case ftpFctQuote:
        return QuoteAsync();
    case ftpFctQuit:
        // The operation's completion shows the reply before QUIT, not QUIT's own answer.
        KeptResponse = FLastResponse;
        KeptStatusCode = FStatusCode;
        return QuitAsync();
    }
}

// --- REST, QUIT and abort ---

void TCustomFtpCli::RestAsync()
{
    if (!InSequence)
        CheckReady();
    LastStep = ftpFctRest;
    FRestartOffset = LocalFileSize(LocalFileName);
    if (FRestartOffset > 0) {
        ExecAsync(ftpRestAsync, "REST " + std::to_string(FRestartOffset), {}, nullptr);
        return;
    }
    // Nothing to resume: no command, the step is done at once.
    if (!InSequence)
        CurrentRequest = ftpRestAsync;
    DoneReported = false;
    FNext = &TCustomFtpCli::NextExecAsync;
    AfterReply = nullptr;
    StepResult = 0;
    TriggerRequestDone(0);
}

void TCustomFtpCli::QuitAsync()
{
    LastStep = ftpFctQuit;
    ExecAsync(ftpQuitAsync, "QUIT", {221}, &TCustomFtpCli::DoneQuitAsync);
}

void TCustomFtpCli::DoneQuitAsync()
{
    // Closing runs the close step, which completes the request.
    if (ControlSocket->State() == wsClosed)
        TriggerRequestDone(StepResult);
    else
        ControlSocket->Close();
}

void TCustomFtpCli::AbortAsync()
{
    const bool lookingUp = FState == ftpDnsLookup;
    StateChange(ftpAbort);
    StopDataWait();
    if (lookingUp)
        ControlSocket->CancelDnsLookup();
    if (ControlSocket->State() != wsClosed)
        ControlSocket->Close();
    CloseDataSocket();
    ReleaseFileStream();
    ControlOpen = false;
    StateChange(ftpReady);
}

// --- High-level operations ---

void TCustomFtpCli::ConnectAsync()
{
    HighLevelAsync(ftpConnectAsync, LoginSteps);
}

void TCustomFtpCli::ReceiveAsync()
{
    HighLevelAsync(ftpReceiveAsync, LoginSteps | FtpFctSet(ftpFctCwd, ftpFctTypeSet, ftpFctSize, ftpFctPort,
                                                           ftpFctGet, ftpFctQuit));
}

void TCustomFtpCli::RestartGetAsync()
{
    HighLevelAsync(ftpRestartGetAsync, LoginSteps | FtpFctSet(ftpFctCwd, ftpFctTypeSet, ftpFctPort,
                                                              ftpFctRest, ftpFctGet, ftpFctQuit));
}

void TCustomFtpCli::TransmitAsync()
{
    HighLevelAsync(ftpTransmitAsync,
                   LoginSteps | FtpFctSet(ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctPut, ftpFctQuit));
}

void TCustomFtpCli::AppendFileAsync()
{
    HighLevelAsync(ftpTransmitAsync,
                   LoginSteps | FtpFctSet(ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctAppend, ftpFctQuit));
}

void TCustomFtpCli::DirectoryAsync()
{
    HighLevelAsync(ftpDirectoryAsync, LoginSteps | FtpFctSet(ftpFctCwd, ftpFctPort, ftpFctDir, ftpFctQuit));
}

void TCustomFtpCli::ListAsync()
{
    HighLevelAsync(ftpListAsync, LoginSteps | FtpFctSet(ftpFctCwd, ftpFctPort, ftpFctLs, ftpFctQuit));
}

void TCustomFtpCli::SystemAsync()
{
    HighLevelAsync(ftpSystemAsync, LoginSteps | FtpFctSet(ftpFctSyst, ftpFctQuit));
}

void TCustomFtpCli::FileSizeAsync()
{
    HighLevelAsync(ftpSizeAsync, LoginSteps | FtpFctSet(ftpFctCwd, ftpFctSize, ftpFctQuit));
}

void TCustomFtpCli::MkdirAsync()
{
    HighLevelAsync(ftpMkdirAsync, LoginSteps | FtpFctSet(ftpFctCwd, ftpFctMkd, ftpFctQuit));
}

void TCustomFtpCli::RmdirAsync()
{
    HighLevelAsync(ftpRmdirAsync, LoginSteps | FtpFctSet(ftpFctCwd, ftpFctRmd, ftpFctQuit));
}

void TCustomFtpCli::DeleteAsync()
{
    HighLevelAsync(ftpDeleteAsync, LoginSteps | FtpFctSet(ftpFctCwd, ftpFctDele, ftpFctQuit));
}

void TCustomFtpCli::DoQuoteAsync()
{
    HighLevelAsync(ftpDoQuoteAsync, LoginSteps | FtpFctSet(ftpFctCwd, ftpFctQuote, ftpFctQuit));
}

void TCustomFtpCli::RenameAsync()
{
    HighLevelAsync(ftpRenameAsync, LoginSteps | FtpFctSet(ftpFctCwd, ftpFctRenFrom, ftpFctRenTo, ftpFctQuit));
}

void TCustomFtpCli::GetAsync()
{
    HighLevelAsync(ftpGetAsync, FtpFctSet(ftpFctPort, ftpFctGet));
}

void TCustomFtpCli::RestGetAsync()
{
    HighLevelAsync(ftpRestGetAsync, FtpFctSet(ftpFctPort, ftpFctRest, ftpFctGet));
}

void TCustomFtpCli::PutAsync()
{
    HighLevelAsync(ftpPutAsync, FtpFctSet(ftpFctPort, ftpFctPut));
}

void TCustomFtpCli::AppendAsync()
{
    HighLevelAsync(ftpAppendAsync, FtpFctSet(ftpFctPort, ftpFctAppend));
}

void TCustomFtpCli::DirAsync()
{
    HighLevelAsync(ftpDirAsync, FtpFctSet(ftpFctPort, ftpFctDir));
}

void TCustomFtpCli::LsAsync()
{
    HighLevelAsync(ftpLsAsync, FtpFctSet(ftpFctPort, ftpFctLs));
}

void TCustomFtpCli::RenAsync()
{
    HighLevelAsync(ftpRenAsync, FtpFctSet(ftpFctRenFrom, ftpFctRenTo));
}
