/*
 * Drives TEmailLog, the command that mails the status log, through TScriptedView. That view
 * answers confirmations as scripted, records each box it shows and supplies the log lines, while
 * the command's SMTP client is pointed at a local TSmtpSink. The global e-mail settings are set in
 * SetUp. An empty EMailName makes the command ask whether to configure it, and mail is sent only
 * once the settings dialog supplies the name. The tests check the envelope, header, body, error
 * box and time-out.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include "settings/Globals.h"
#include "statuslog/EmailLog.h"
#include "support/SilentPorts.h"
#include "support/SmtpSink.h"
#include "support/StepClock.h"

namespace {
// Answers the questions as scripted, records every box, and holds the log's lines.
class TScriptedView : public TEmailLogView
{
public:
    bool ConfirmDialog(const std::string &caption, const std::string &text) override
    {
        // Caption and text are joined by | so a test can compare each box as one string.
        Boxes.push_back(caption + "|" + text);
        return AnswerYes;
    }
    void ErrorDialog(const std::string &caption, const std::string &text) override
    {
        Boxes.push_back(caption + "|" + text);
    }
    void ExecuteEMailSettings() override
    {
        Boxes.push_back("settings dialog");
        // Runs when the settings dialog would be shown, so a test can change the globals as a user
        // would.
        if (Settings)
            Settings();
    }
    int LogLineCount() override { return static_cast<int>(Lines.size()); }
    std::string LogLineAt(int index) override
    {
        // Runs before the line is fetched, so it can add lines while the body goes out; at()
        // throws for an index past the end.
        if (OnLineRead)
            OnLineRead(index);
        return Lines.at(static_cast<size_t>(index));
    }

    bool AnswerYes = false;
    std::function<void()> Settings;
    std::function<void(int)> OnLineRead;
    std::vector<std::string> Lines;
    std::vector<std::string> Boxes;
};

const std::string Question = "Confirm|E-Mail has not been configured.\nWould you like to configure it now?";

class EmailLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Sink.Port(), 0) << Sink.Error();
        // Only the port of the command's client is set; the host comes from EMailHost.
        Command.icsSmtpClient.Port = std::to_string(Sink.Port());
        EMailName = "Jo";
        EMailAddress = "jo@example.org";
        EMailHost = "127.0.0.1";
    }

    // A received message's body: everything after the first empty line.
    std::string Body(size_t message) const
    {
        const std::string data = Sink.Messages().at(message).Data;
        return data.substr(data.find("\r\n\r\n") + 4);
    }

    TSmtpSink Sink;
    TScriptedView View;
    // Declared after View, so View is already built when Command takes it.
    TEmailLog Command{View};
};
} // namespace

TEST_F(EmailLog, UnconfiguredAsksAndSendsNothingUnlessTheSettingsAreGiven)
{
    EMailName = "";
    View.AnswerYes = false;
    // With no name the command asks first; answering no shows nothing further.
    Command.mnuEmailLogClick();
    EXPECT_EQ(View.Boxes, (std::vector<std::string>{Question}));

    View.Boxes.clear();
    View.AnswerYes = true;
    Command.mnuEmailLogClick();
    EXPECT_EQ(View.Boxes, (std::vector<std::string>{Question, "settings dialog"}));
    // Answering yes opens settings, but while the name stays empty nothing is sent.
    EXPECT_TRUE(Sink.Messages().empty());

    View.Boxes.clear();
    View.Settings = [] { EMailName = "Jo"; };
    Command.mnuEmailLogClick();
    EXPECT_EQ(View.Boxes, (std::vector<std::string>{Question, "settings dialog"}));
    ASSERT_EQ(Sink.Messages().size(), 1u);
    const auto message = Sink.Messages()[0];
    EXPECT_EQ(message.From, "jo@example.org");
    EXPECT_EQ(message.Rcpt, (std::vector<std::string>{AuthorEMailAddress}));
    // The From header carries the address alone, without EMailName.
    EXPECT_EQ(message.Data.substr(0, message.Data.find("Mime-Version")),
              "From: jo@example.org\r\nTo: " + std::string(AuthorEMailAddress) +
                  "\r\nSubject: Brisklet Status Log\r\n");
    EXPECT_EQ(Body(0), "") << "an empty log gives an empty body";
}

TEST_F(EmailLog, SendsTheLogLinesAsTheBody)
{
    View.Lines = {"Retrieving HTTP Document...", ".hidden?", "", std::string(1500, 'y')};
    // A line logged while the message goes out is sent too, as long as the body has not passed it.
    View.OnLineRead = [&](int index) {
        if (index == 0)
            View.Lines.push_back("logged during sending");
    };
    Command.mnuEmailLogClick();
    EXPECT_TRUE(View.Boxes.empty());
    ASSERT_EQ(Sink.Messages().size(), 1u);
    // The 1500-character line is cut to 1023, and the line starting with a dot arrives intact.
    EXPECT_EQ(Body(0), "Retrieving HTTP Document...\r\n.hidden?\r\n\r\n" + std::string(1023, 'y') +
                           "\r\nlogged during sending\r\n");
}

TEST_F(EmailLog, FailureShowsTheClientsReason)
{
    EMailHost = "";
    Command.mnuEmailLogClick();
    // The client's own reason follows the fixed error prefix.
    EXPECT_EQ(View.Boxes, (std::vector<std::string>{"Error|Error sending E-Mail:\nNo host specified"}));
    EXPECT_TRUE(Sink.Messages().empty());
}

// A mail server that accepts and never greets holds the command for the Timeout setting.
TEST_F(EmailLog, SilentServerEndsByTheTimeoutSetting)
{
    TStepClock clock;
    TSilentListener silent;
    Command.icsSmtpClient.Port = std::to_string(silent.Port());
    // Timeout is a global, put back to DefaultTimeout after the click. At 500 per 2 ms tick, 7 s
    // take 14 ticks.
    Timeout = 7;
    // Mail waits in its own event loop: the clock moves on from there.
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&clock] { clock.Now += 500; });
    ticks.start(2);
    Command.mnuEmailLogClick();
    Timeout = DefaultTimeout;
    EXPECT_EQ(View.Boxes, (std::vector<std::string>{
                              "Error|Error sending E-Mail:\nConnection timed out (no data for 7 s)"}));
}
