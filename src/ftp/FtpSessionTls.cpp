#include "ftp/FtpSessionCli.h"

#include "ftp/FtpCodes.h"
#include "net/WSocket.h"

// TLS on the control connection (RFC 4217): AUTH TLS and its handshake, PBSZ and PROT, and what
// the login's refusals say about the server's load.

void TFtpSessionCli::AuthReplyLine()
{
    // A refusal that ftpsTry goes past is no failure of the request.
    const std::string errorBefore = Request.ErrorMessage;
    if (!JudgeReply())
        return;
    if (Request.StepResult == 0) {
        SetStep(TFtpStep::WaitingForTlsHandshake);
        try {
            Control.StartTls(TlsOptions());
        } catch (const ESocketException &e) {
            // Only a connection that still owes bytes cannot start TLS: nothing may go out plain.
            Request.ErrorMessage = std::to_string(FtpCode::Unreadable) + " TLS could not start: " + e.what();
            Request.StepResult = FtpCode::Unreadable;
            Control.Close();
        }
        return;
    }
    if (Security == ftpsTry) {
        Request.ErrorMessage = errorBefore;
        TriggerDisplay("! The server does not offer TLS (" + Request.LastResponse + "); going on without it");
        Request.StepResult = 0;
        return TriggerRequestDone(0);
    }
    Request.ErrorMessage = errorBefore.empty()
                               ? std::to_string(Request.StatusCode) +
                                     " TLS is required, but the server refused it: " + Request.LastResponse
                               : errorBefore;
    TriggerDisplay("! TLS is required, but the server refused it");
    TriggerRequestDone(Request.StepResult);
}

void TFtpSessionCli::TlsEstablished()
{
    const TTlsInfo &info = Control.TlsInfo();
    TriggerDisplay("! TLS established: " + info.Version + ", " + info.Cipher +
                   (TlsVerify ? std::string() : "; the server's certificate was not checked"));
    if (OnTlsEstablished)
        OnTlsEstablished(Self());
}

void TFtpSessionCli::ProtectionReplyLine()
{
    const std::string errorBefore = Request.ErrorMessage;
    if (!JudgeReply())
        return;
    if (Request.StepResult != 0) {
        const bool prot = Step() == TFtpStep::WaitingForProtReply;
        // RFC 4217 asks for PBSZ before PROT, but a server that refuses it may still protect the
        // data; and with ftpsTry, plain data connections after a TLS login are what was asked for.
        if (!prot || Security == ftpsTry) {
            Request.ErrorMessage = errorBefore;
            TriggerDisplay(prot ? "! The server refused to protect the data connections (" +
                                      Request.LastResponse + "); they go unencrypted"
                                : "! The server refused PBSZ (" + Request.LastResponse + ")");
            Request.StepResult = 0;
        } else if (errorBefore.empty()) {
            Request.ErrorMessage = std::to_string(Request.StatusCode) +
                                   " TLS is required, but the server refused it for the data connections: " +
                                   Request.LastResponse;
        }
    }
    TriggerRequestDone(Request.StepResult);
}

void TFtpSessionCli::NoteTooManyConnections()
{
    if (!IsTooManyConnectionsReply(Request.StatusCode, Request.LastResponse))
        return;
    Request.TooManyConnections = true;
    TriggerDisplay("! The server has too many connections");
}
