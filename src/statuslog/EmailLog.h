#pragma once

#include <string>

#include "smtp/SmtpClient.h"

// The address every e-mailed status log goes to (set when the program is built).
extern const char *const AuthorEMailAddress;

// What the e-mail command needs from the log window.
class TEmailLogView
{
public:
    virtual ~TEmailLogView() = default;
    // A question box (question icon, Yes and No); true for Yes.
    virtual bool ConfirmDialog(const std::string &caption, const std::string &text) = 0;
    // An error box (error icon, OK).
    virtual void ErrorDialog(const std::string &caption, const std::string &text) = 0;
    // Runs the e-mail settings dialog modally; what the user confirms lands in EMailName,
    // EMailAddress and EMailHost.
    virtual void ExecuteEMailSettings() = 0;
    // The log's lines as the window shows them (a wrapped line counts as several). Asked afresh
    // for every body line, so lines logged while the message goes out are included.
    virtual int LogLineCount() = 0;
    // Line index, counting from 0.
    virtual std::string LogLineAt(int index) = 0;
};

// "E-Mail to Author": sends the whole log as a plain-text message through the SMTP client, asking
// for the e-mail settings first when they were never given. The client's connection stays open
// between messages and is reused.
class TEmailLog
{
public:
    explicit TEmailLog(TEmailLogView &view);

    TSmtpClient icsSmtpClient;

    // Returns when the message is sent or has failed; the event loop runs meanwhile.
    void mnuEmailLogClick();
    // The body supplier bound to the client's OnGetData.
    void icsSmtpClientGetData(TSmtpClient *Sender, int LineNum, std::string &MsgLine, int MaxLen, bool &More);

private:
    TEmailLogView &View;
};
