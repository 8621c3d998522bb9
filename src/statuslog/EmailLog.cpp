/*
 * Mails the status log to the address fixed at build time when the menu command runs. It makes
 * sure e-mail settings exist, copies them into the SMTP client, and lets the client pull the body
 * through icsSmtpClientGetData. That method asks the view afresh for each line. On failure the
 * client's message appears in an error box.
 */
#include "statuslog/EmailLog.h"

#include "settings/Globals.h"

const char *const AuthorEMailAddress = BRISKLET_AUTHOR_EMAIL;

TEmailLog::TEmailLog(TEmailLogView &view)
    : View(view)
{
    icsSmtpClient.OnGetData = [this](TSmtpClient *Sender, int LineNum, std::string &MsgLine, int MaxLen,
                                     bool &More) {
        icsSmtpClientGetData(Sender, LineNum, MsgLine, MaxLen, More);
    };
}

void TEmailLog::mnuEmailLogClick()
{
    if (EMailName.empty()) {
        if (!View.ConfirmDialog("Confirm",
                                "E-Mail has not been configured.\nWould you like to configure it now?"))
            return;
        View.ExecuteEMailSettings();
        // The user may cancel the settings dialog, which leaves the name still empty.
        if (EMailName.empty())
            return;
    }
    icsSmtpClient.Host = EMailHost;
    icsSmtpClient.Timeout = Timeout;
    icsSmtpClient.FromName = EMailAddress;
    icsSmtpClient.HdrFrom = EMailAddress;
    icsSmtpClient.HdrSubject = "Brisklet Status Log";
    icsSmtpClient.HdrTo = AuthorEMailAddress;
    // Cleared first so that repeated sends do not pile up recipients.
    icsSmtpClient.RcptName.clear();
    icsSmtpClient.RcptName.push_back(icsSmtpClient.HdrTo);
    if (icsSmtpClient.Mail())
        return;
    View.ErrorDialog("Error", "Error sending E-Mail:\n" + icsSmtpClient.ErrorMessage());
}

void TEmailLog::icsSmtpClientGetData(TSmtpClient *, int LineNum, std::string &MsgLine, int MaxLen, bool &More)
{
    const int count = View.LogLineCount();
    // With 3 log lines, LineNum 4 sets More to false and ends the body.
    More = LineNum >= 1 && LineNum <= count;
    if (!More)
        return;
    MsgLine = View.LogLineAt(LineNum - 1);
    if (MsgLine.size() > static_cast<size_t>(MaxLen))
        MsgLine.resize(static_cast<size_t>(MaxLen));
}
