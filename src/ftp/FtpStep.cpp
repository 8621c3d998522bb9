#include "ftp/FtpStep.h"

std::string FtpStepName(TFtpStep step)
{
    switch (step) {
    case TFtpStep::Idle:
        return "Idle";
    case TFtpStep::WaitingForLookup:
        return "WaitingForLookup";
    case TFtpStep::WaitingForConnect:
        return "WaitingForConnect";
    case TFtpStep::WaitingForGreeting:
        return "WaitingForGreeting";
    case TFtpStep::WaitingForUserReply:
        return "WaitingForUserReply";
    case TFtpStep::WaitingForPassReply:
        return "WaitingForPassReply";
    case TFtpStep::WaitingForCwdReply:
        return "WaitingForCwdReply";
    case TFtpStep::WaitingForCdupReply:
        return "WaitingForCdupReply";
    case TFtpStep::WaitingForPwdReply:
        return "WaitingForPwdReply";
    case TFtpStep::WaitingForTypeReply:
        return "WaitingForTypeReply";
    case TFtpStep::WaitingForSizeReply:
        return "WaitingForSizeReply";
    case TFtpStep::WaitingForSystReply:
        return "WaitingForSystReply";
    case TFtpStep::WaitingForMkdReply:
        return "WaitingForMkdReply";
    case TFtpStep::WaitingForRmdReply:
        return "WaitingForRmdReply";
    case TFtpStep::WaitingForDeleReply:
        return "WaitingForDeleReply";
    case TFtpStep::WaitingForRnfrReply:
        return "WaitingForRnfrReply";
    case TFtpStep::WaitingForRntoReply:
        return "WaitingForRntoReply";
    case TFtpStep::WaitingForQuoteReply:
        return "WaitingForQuoteReply";
    case TFtpStep::WaitingForRestReply:
        return "WaitingForRestReply";
    case TFtpStep::WaitingForPortReply:
        return "WaitingForPortReply";
    case TFtpStep::WaitingForEpsvReply:
        return "WaitingForEpsvReply";
    case TFtpStep::WaitingForPasvReply:
        return "WaitingForPasvReply";
    case TFtpStep::WaitingForQuitReply:
        return "WaitingForQuitReply";
    case TFtpStep::WaitingForDataConnection:
        return "WaitingForDataConnection";
    case TFtpStep::WaitingForTransferReply:
        return "WaitingForTransferReply";
    case TFtpStep::WaitingForDataClose:
        return "WaitingForDataClose";
    }
    return "Unknown";
}
