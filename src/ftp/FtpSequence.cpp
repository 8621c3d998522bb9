/*
 * Runs high-level FTP operations as chains of steps inside one request that reports once.
 * HighLevelAsync records the wanted steps in Request and calls DoHighLevelAsync. That loop runs
 * the first pending step in StepOrder and returns while the step waits for its reply;
 * ContinueSequence re-enters the loop for the next step. Request holds the pending steps, the last
 * step and its result, and the sequence's result. A failure leaves only QUIT to run; once nothing
 * is pending, ReportCompletion reports the operation's result.
 */
#include "ftp/Ftpcli.h"

#include "ftp/FtpCodes.h"
#include "util/Fileroutines.h"

// High-level operations: several steps run inside one request that reports once, in a fixed order
// whatever order the caller thinks of. Also REST, which they lean on.

namespace {

// The order steps run in, whatever bits the caller sets. ftpFctPort comes before REST so that REST
// directly precedes RETR, which the download check in DoHighLevelAsync needs.
constexpr TFtpFct StepOrder[] = {
    ftpFctOpen, ftpFctUser,    ftpFctPass,  ftpFctCwd,    ftpFctCDup, ftpFctTypeSet, ftpFctSize, ftpFctPort,
    ftpFctRest, ftpFctGet,     ftpFctPut,   ftpFctAppend, ftpFctDir,  ftpFctLs,      ftpFctSyst, ftpFctMkd,
    ftpFctRmd,  ftpFctRenFrom, ftpFctRenTo, ftpFctDele,   ftpFctPwd,  ftpFctQuote,   ftpFctQuit,
};

// The steps a reused kept connection has already done.
constexpr TFtpFctSet LoginSteps = FtpFctSet(ftpFctOpen, ftpFctUser, ftpFctPass);

} // namespace

void TCustomFtpCli::HighLevelAsync(TFtpRequest RqType, TFtpFctSet Fcts)
{
    // Reuse applies only to operations that open a connection, and only when KeepConnection is set
    // and TakeKeptConnection yields a connection.
    const bool opens = (Fcts & FtpFctBit(ftpFctOpen)) != 0;
    if (Control.IsOpen() && opens && !KeepConnection)
        throw FtpException("FTP component already connected");
    CheckReady();
    const bool reuse = opens && KeepConnection && TakeKeptConnection();
    BeginRequest(RqType, true);
    // Set after BeginRequest, so they belong to this new request.
    Request.PlannedSteps = Fcts;
    // Example: ReceiveAsync on a reused connection keeps CWD, TYPE, SIZE, the port step, RETR and
    // QUIT.
    Request.PendingSteps = reuse ? Fcts & ~LoginSteps : Fcts;
    Request.Reused = reuse;
    if (reuse)
        TriggerDisplay("! Reusing the connection to " + HostName + ", logged in as " + UserName);
    DoHighLevelAsync(true);
}

// Each pass takes the first pending step in StepOrder, clears its bit, skips it if it has nothing
// to do, and runs it. Skipped and failed steps make the loop go on; a step that starts returns,
// and the step's completion resumes through ContinueSequence.
void TCustomFtpCli::DoHighLevelAsync(bool Starting)
{
    TFtpRequestState &r = Request;
    for (;;) {
        // An abort drops every pending step, QUIT included.
        if (State() == ftpAbort) {
            r.PendingSteps = 0;
            r.SequenceResult = FtpCode::TransferAborted;
            r.ErrorMessage = std::to_string(FtpCode::TransferAborted) + " Operation aborted.";
        }
        if (r.StepResult != 0) {
            // A failure skips every remaining step but QUIT; a failing QUIT ends the operation.
            r.SequenceResult = r.StepResult;
            const TFtpFctSet quit = FtpFctBit(ftpFctQuit);
            // Example: CWD answered 550 with QUIT pending sets SequenceResult to 550 and leaves
            // only QUIT.
            r.PendingSteps = (r.LastStep != ftpFctQuit && (r.PendingSteps & quit) != 0) ? quit : 0;
        }

        TFtpFct step = ftpFctNone;
        for (const TFtpFct fct : StepOrder) {
            if ((r.PendingSteps & FtpFctBit(fct)) == 0)
                continue;
            r.PendingSteps &= ~FtpFctBit(fct);
            // PASS runs only right after a USER answered NeedPassword.
            if (fct == ftpFctPass && r.LastStep == ftpFctUser && r.StatusCode != FtpCode::NeedPassword)
                continue; // logged in by USER alone
            // A kept connection may be in that directory, or have that type, already.
            if (fct == ftpFctCwd && (HostDirName.empty() || Control.Session.IsIn(HostDirName)))
                continue;
            if (fct == ftpFctTypeSet && Control.Session.Type == TransferType)
                continue;
            // When KeepsConnection() holds, QUIT is left out so the connection stays open for a
            // later request.
            if (fct == ftpFctQuit && KeepsConnection())
                continue;
            step = fct;
            break;
        }
        if (step == ftpFctNone)
            break;

        // Every step but Open needs the control connection. On the caller's first call this
        // throws; later it ends the operation with ServiceClosing.
        if (step != ftpFctOpen && !Control.IsOpen()) {
            if (Starting) {
                r.IsSequence = false;
                r.PendingSteps = 0;
                throw FtpException("FTP component not connected");
            }
            // The server is gone (greeting refused, connection closed): no later step can start,
            // QUIT included.
            r.PendingSteps = 0;
            // An earlier failure keeps its own code and message.
            if (r.SequenceResult == 0) {
                r.SequenceResult = FtpCode::ServiceClosing;
                if (r.ErrorMessage.empty())
                    r.ErrorMessage =
                        std::to_string(FtpCode::ServiceClosing) + " Control connection closed by the server";
            }
            break;
        }

        // A download resumes only where the server confirmed the restart point.
        if (step == ftpFctGet && !(r.LastStep == ftpFctRest && r.RestartOffset >= 0 &&
                                   r.StatusCode == FtpCode::PendingFurtherInfo))
            r.RestartOffset = 0;
        // Set before the step runs, so the next pass can read it for the PASS, QUIT and RETR
        // checks.
        r.LastStep = step;
        try {
            // The step runs asynchronously; returning leaves the operation waiting for its
            // completion.
            RunStep(step);
            return;
        } catch (const std::exception &e) {
            // On the first call the exception reaches the caller, and the request stops being a
            // sequence.
            if (Starting) {
                r.IsSequence = false;
                r.PendingSteps = 0;
                throw;
            }
            // Raised from inside a socket notification, where nobody would catch it: the step fails
            // as if the server had refused its arguments.
            r.LastResponse = std::to_string(FtpCode::BadArgument) + " " + e.what();
            r.StatusCode = FtpCode::BadArgument;
            SetErrorMessage();
            TriggerDisplay("! " + std::string(e.what()));
            // A nonzero StepResult makes the next pass keep only QUIT.
            r.StepResult = FtpCode::BadArgument;
        }
    }
    r.PendingSteps = 0;
    // SequenceResult is 0 when no step failed.
    ReportCompletion(r.SequenceResult);
}

void TCustomFtpCli::ContinueSequence()
{
    // Starting false: failures end the operation through its completion instead of being thrown.
    DoHighLevelAsync(false);
}

// Each step maps to its command method. ftpFctPort picks PassiveAsync or PortAsync by Passive.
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
        return Passive ? PassiveAsync() : PortAsync();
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
        Request.KeptResponse = Request.LastResponse;
        Request.KeptStatusCode = Request.StatusCode;
        return QuitAsync();
    }
}

// --- REST ---

void TCustomFtpCli::RestAsync()
{
    // Inside a sequence, HighLevelAsync has already checked.
    if (!Request.IsSequence)
        CheckReady();
    // Example: a local file of 1000 bytes sends "REST 1000". An empty or missing file sends
    // nothing.
    const int64_t offset = LocalFileSize(LocalFileName);
    if (offset > 0) {
        // Kept by the request RunCommand begins: it is the point this REST announces.
        Request.RestartOffset = offset;
        RunCommand(ftpFctRest, ftpRestAsync, std::to_string(offset));
        return;
    }
    // Nothing to resume: no command, the step is done at once.
    if (!Request.IsSequence)
        BeginRequest(ftpRestAsync, false);
    Request.LastStep = ftpFctRest;
    // With no command sent, StatusCode is still that of the step before, so the RETR step that
    // follows sets RestartOffset back to 0.
    Request.RestartOffset = offset;
    Request.StepResult = 0;
    // Reports the step done at once, with no reply to wait for.
    CompleteStep(0);
}

// --- High-level operations ---

void TCustomFtpCli::ConnectAsync()
{
    // No QUIT: the connection stays open and logged in.
    HighLevelAsync(ftpConnectAsync, LoginSteps);
}

void TCustomFtpCli::ReceiveAsync()
{
    HighLevelAsync(ftpReceiveAsync, LoginSteps | FtpFctSet(ftpFctCwd, ftpFctTypeSet, ftpFctSize, ftpFctPort,
                                                           ftpFctGet, ftpFctQuit));
}

// Like ReceiveAsync but with REST and no SIZE.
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

// Reports as ftpTransmitAsync, like TransmitAsync.
void TCustomFtpCli::AppendFileAsync()
{
    HighLevelAsync(ftpTransmitAsync,
                   LoginSteps | FtpFctSet(ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctAppend, ftpFctQuit));
}

// No TYPE step: the listing uses whatever type the session has.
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

// Single commands without Open, login, CWD or QUIT need an open control connection; with none, the
// first step throws "FTP component not connected".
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

// Renaming needs no data connection, so there is no port step.
void TCustomFtpCli::RenAsync()
{
    HighLevelAsync(ftpRenAsync, FtpFctSet(ftpFctRenFrom, ftpFctRenTo));
}
