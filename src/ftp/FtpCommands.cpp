#include "ftp/Ftpcli.h"

#include "ftp/FtpCodes.h"

// Single commands: each one FTP command with the replies it accepts, run as a request of its own
// or as a step of a high-level operation, and the judging of its reply.

namespace {

// The step that waits for the reply to a command; the steps that are no single command never
// wait on a reply of their own.
TFtpStep ReplyStepOf(TFtpFct Fct)
{
    switch (Fct) {
    case ftpFctUser:
        return TFtpStep::WaitingForUserReply;
    case ftpFctPass:
        return TFtpStep::WaitingForPassReply;
    case ftpFctCwd:
        return TFtpStep::WaitingForCwdReply;
    case ftpFctCDup:
        return TFtpStep::WaitingForCdupReply;
    case ftpFctPwd:
        return TFtpStep::WaitingForPwdReply;
    case ftpFctTypeSet:
        return TFtpStep::WaitingForTypeReply;
    case ftpFctSize:
        return TFtpStep::WaitingForSizeReply;
    case ftpFctSyst:
        return TFtpStep::WaitingForSystReply;
    case ftpFctMkd:
        return TFtpStep::WaitingForMkdReply;
    case ftpFctRmd:
        return TFtpStep::WaitingForRmdReply;
    case ftpFctDele:
        return TFtpStep::WaitingForDeleReply;
    case ftpFctRenFrom:
        return TFtpStep::WaitingForRnfrReply;
    case ftpFctRenTo:
        return TFtpStep::WaitingForRntoReply;
    case ftpFctQuote:
        return TFtpStep::WaitingForQuoteReply;
    case ftpFctRest:
        return TFtpStep::WaitingForRestReply;
    case ftpFctPort:
        return TFtpStep::WaitingForPortReply;
    case ftpFctQuit:
        return TFtpStep::WaitingForQuitReply;
    case ftpFctNone:
    case ftpFctOpen:
    case ftpFctGet:
    case ftpFctPut:
    case ftpFctAppend:
    case ftpFctDir:
    case ftpFctLs:
        break;
    }
    return TFtpStep::Idle;
}

} // namespace

void TCustomFtpCli::RunCommand(TFtpFct Fct, TFtpRequest Kind, const std::string &Cmd,
                               std::initializer_list<int32_t> OkResponses)
{
    RunCommandIn(ReplyStepOf(Fct), Fct, Kind, Cmd, OkResponses);
}

void TCustomFtpCli::RunCommandIn(TFtpStep Waiting, TFtpFct Fct, TFtpRequest Kind, const std::string &Cmd,
                                 std::initializer_list<int32_t> OkResponses)
{
    CheckReady();
    if (!Control.IsOpen())
        throw FtpException("FTP component not connected");
    CheckCommandText(Cmd);
    if (!Request.IsSequence)
        BeginRequest(Kind, false);
    Request.LastStep = Fct;
    Request.AcceptedCodes.fill(0);
    std::size_t slot = 0;
    for (const int32_t code : OkResponses) {
        if (slot + 1 >= Request.AcceptedCodes.size())
            break;
        Request.AcceptedCodes[slot++] = code;
    }
    SendStepCommand(Waiting, Cmd);
}

bool TCustomFtpCli::JudgeReply()
{
    DisplayLastResponse();
    if (!ReadReplyCode())
        return false;
    if (IsAcceptedCode(Request.StatusCode, Request.AcceptedCodes)) {
        Request.StepResult = 0;
        KeepResults();
        NoteSession();
    } else {
        Request.StepResult = Request.StatusCode;
        SetErrorMessage();
    }
    return true;
}

void TCustomFtpCli::CommandReplyLine()
{
    if (!JudgeReply())
        return;
    // A server that will not connect back may still take this side's connections.
    if (FStep == TFtpStep::WaitingForPortReply && Request.StepResult >= FtpCode::FirstRefusal)
        Request.ActiveModeFailed = true;
    TriggerRequestDone(Request.StepResult);
}

void TCustomFtpCli::QuitReplyLine()
{
    if (!JudgeReply())
        return;
    // Closing runs the close step, which completes the request.
    if (Control.NotClosed())
        Control.Close();
    else
        TriggerRequestDone(Request.StepResult);
}

// What an accepted reply tells beyond its code.
void TCustomFtpCli::KeepResults()
{
    switch (FStep) {
    case TFtpStep::WaitingForSizeReply: {
        const TReplyNumber code = ParseReplyNumber(Request.LastResponse);
        const TReplyNumber size = ParseReplyNumber(Request.LastResponse, code.End, INT64_MAX);
        if (!size.Malformed)
            Request.RemoteFileSize = size.Value;
        return;
    }
    case TFtpStep::WaitingForCwdReply:
    case TFtpStep::WaitingForMkdReply:
    case TFtpStep::WaitingForPwdReply:
    case TFtpStep::WaitingForCdupReply:
        Request.ReplyDirectory =
            ParseQuotedText(Request.LastResponse, ParseReplyNumber(Request.LastResponse).End);
        return;
    case TFtpStep::Idle:
    case TFtpStep::WaitingForLookup:
    case TFtpStep::WaitingForConnect:
    case TFtpStep::WaitingForGreeting:
    case TFtpStep::WaitingForUserReply:
    case TFtpStep::WaitingForPassReply:
    case TFtpStep::WaitingForTypeReply:
    case TFtpStep::WaitingForSystReply:
    case TFtpStep::WaitingForRmdReply:
    case TFtpStep::WaitingForDeleReply:
    case TFtpStep::WaitingForRnfrReply:
    case TFtpStep::WaitingForRntoReply:
    case TFtpStep::WaitingForQuoteReply:
    case TFtpStep::WaitingForRestReply:
    case TFtpStep::WaitingForPortReply:
    case TFtpStep::WaitingForEpsvReply:
    case TFtpStep::WaitingForPasvReply:
    case TFtpStep::WaitingForQuitReply:
    case TFtpStep::WaitingForDataConnection:
    case TFtpStep::WaitingForTransferReply:
    case TFtpStep::WaitingForDataClose:
        return;
    }
}

void TCustomFtpCli::UserAsync()
{
    if (UserName.empty())
        throw FtpException("UserName emtpy");
    RunCommand(ftpFctUser, ftpUserAsync, "USER " + UserName, {FtpCode::NeedPassword, FtpCode::LoggedIn});
}

void TCustomFtpCli::PassAsync()
{
    if (PassWord.empty())
        throw FtpException("Password emtpy");
    RunCommand(ftpFctPass, ftpPassAsync, "PASS " + PassWord, {FtpCode::LoggedIn});
}

void TCustomFtpCli::CwdAsync()
{
    if (HostDirName.empty())
        throw FtpException("HostDirName emtpy");
    RunCommand(ftpFctCwd, ftpCwdAsync, "CWD " + HostDirName, {FtpCode::FileActionOk, FtpCode::PathCreated});
}

void TCustomFtpCli::CDupAsync()
{
    RunCommand(ftpFctCDup, ftpCDupAsync, "CDUP", {FtpCode::FileActionOk});
}

void TCustomFtpCli::PwdAsync()
{
    RunCommand(ftpFctPwd, ftpPwdAsync, "PWD", {FtpCode::FileActionOk, FtpCode::PathCreated});
}

void TCustomFtpCli::MkdAsync()
{
    RunCommand(ftpFctMkd, ftpMkdAsync, "MKD " + HostFileName, {FtpCode::PathCreated});
}

void TCustomFtpCli::RmdAsync()
{
    RunCommand(ftpFctRmd, ftpRmdAsync, "RMD " + HostFileName, {FtpCode::FileActionOk, FtpCode::PathCreated});
}

void TCustomFtpCli::DeleAsync()
{
    RunCommand(ftpFctDele, ftpDeleAsync, "DELE " + HostFileName,
               {FtpCode::FileActionOk, FtpCode::PathCreated});
}

void TCustomFtpCli::RenFromAsync()
{
    RunCommand(ftpFctRenFrom, ftpRenFromAsync, "RNFR " + HostFileName, {FtpCode::PendingFurtherInfo});
}

void TCustomFtpCli::RenToAsync()
{
    RunCommand(ftpFctRenTo, ftpRenToAsync, "RNTO " + LocalFileName,
               {FtpCode::FileActionOk, FtpCode::PathCreated});
}

void TCustomFtpCli::SizeAsync()
{
    RunCommand(ftpFctSize, ftpSizeAsync, "SIZE " + HostFileName, {FtpCode::FileStatus});
}

void TCustomFtpCli::SystAsync()
{
    RunCommand(ftpFctSyst, ftpSystAsync, "SYST", {FtpCode::SystemType});
}

void TCustomFtpCli::TypeSetAsync()
{
    RunCommand(ftpFctTypeSet, ftpTypeSetAsync, std::string("TYPE ") + TransferType, {FtpCode::CommandOk});
}

void TCustomFtpCli::TypeBinaryAsync()
{
    SetBinary(true);
    TypeSetAsync();
}

void TCustomFtpCli::TypeAsciiAsync()
{
    SetBinary(false);
    TypeSetAsync();
}

void TCustomFtpCli::QuoteAsync()
{
    RunCommand(ftpFctQuote, ftpQuoteAsync, LocalFileName, {});
}
