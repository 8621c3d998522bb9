/*
 * Exercises the status log window held by the GUI fixture: saving, clearing, the debug-level menu,
 * wrapped lines, mailing the log to a local SMTP sink, and printing with no printer. Lines enter
 * through Log.LogLine. They are read back from saved files, from DisplayedLines or from the
 * message the sink receives. Modal dialogs are answered by WhenModal handlers set up before the
 * action that opens them.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinterInfo>

#include "GuiFixture.h"
#include "settings/Globals.h"
#include "support/SmtpSink.h"

TEST_F(GuiTest, StatusWindowGathersSavesAndClearsTheLog)
{
    Open();
    EXPECT_FALSE(Status->isVisible());
    EXPECT_EQ(Status->windowTitle(), QStringLiteral("Download Status"));
    // The window starts hidden at a fixed 500x400.
    EXPECT_EQ(Status->size(), QSize(500, 400));
    Log.LogLine("a");
    Log.LogLine("b");

    WhenModal([this](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save Status Log As"));
        ChooseFile(dialog, Path("log.txt"));
    });
    Status->mnuSaveAs->trigger();
    // Each line is saved with CRLF endings, the last line included.
    EXPECT_EQ(ReadFile("log.txt"), "a\r\nb\r\n");

    // What the user typed into the log is what is saved.
    Status->Memo1->appendPlainText(QStringLiteral("typed"));
    Status->SaveToFile(Path("log.txt"));
    EXPECT_EQ(ReadFile("log.txt"), "a\r\nb\r\ntyped\r\n");

    Status->mnuClear->trigger();
    Status->SaveToFile(Path("log.txt"));
    // After Clear, the saved file is empty and the shared log holds no lines, so clearing empties
    // both.
    EXPECT_EQ(ReadFile("log.txt"), "");
    EXPECT_TRUE(Log.Lines().empty());

    // A target that cannot be written is reported, and the program goes on.
    QString error;
    WhenModal([&error](QWidget *w) {
        error = w->windowTitle();
        ClickButton(w, QStringLiteral("OK"));
    });
    Status->SaveToFile(Path("missing-dir/log.txt"));
    EXPECT_EQ(error, QStringLiteral("Error"));
}

TEST_F(GuiTest, StatusLevelMenuAndWrappedLines)
{
    Open();
    // aboutToShow is emitted by hand because the checks are expected to be set when the menu
    // opens; a DebugLevel of 3 matches neither item, so both show unchecked.
    DebugLevel = 3;
    Q_EMIT Status->mnuStatusLevel->aboutToShow();
    EXPECT_FALSE(Status->mnuBasicDebug->isChecked());
    EXPECT_FALSE(Status->mnuDetailedDebug->isChecked());
    Status->mnuDetailedDebug->trigger();
    // Detailed debug sets the level to 2.
    EXPECT_EQ(DebugLevel, 2);
    Status->mnuBasicDebug->trigger();
    Q_EMIT Status->mnuStatusLevel->aboutToShow();
    EXPECT_TRUE(Status->mnuBasicDebug->isChecked());
    EXPECT_FALSE(Status->mnuDetailedDebug->isChecked());

    // Printing and mailing take the lines as the window wraps them.
    Status->show();
    // In the shown window the 400-character line wraps into several displayed lines; joined back,
    // all but the last give the original, and the last is "short".
    Log.LogLine(std::string(400, 'w'));
    Log.LogLine("short");
    // Lets the shown window lay out the new lines before they are read.
    QApplication::processEvents();
    const std::vector<std::string> lines = Status->DisplayedLines();
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "short");
    std::string joined;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        joined += lines[i];
    EXPECT_EQ(joined, std::string(400, 'w'));
}

TEST_F(GuiTest, EMailToAuthorAsksForTheSettingsFirst)
{
    TSmtpSink sink;
    ASSERT_NE(sink.Port(), 0) << sink.Error();
    Open();
    // With the name cleared, the mail item must ask for the settings first; the client port is
    // pointed at the sink.
    EMailName.clear();
    Status->EmailLog.icsSmtpClient.Port = std::to_string(sink.Port());
    Log.LogLine("first line");
    // A line starting with a dot is included, and the check below expects it back exactly as sent.
    Log.LogLine(".dotted");

    std::function<void(QWidget *)> settings = [](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Configure E-Mail Settings"));
        w->findChild<QLineEdit *>(QStringLiteral("edtName"))->setText(QStringLiteral("Ann"));
        w->findChild<QLineEdit *>(QStringLiteral("edtAddress"))->setText(QStringLiteral("ann@example.org"));
        w->findChild<QLineEdit *>(QStringLiteral("edtServer"))->setText(QStringLiteral("127.0.0.1"));
        ClickButton(w, QStringLiteral("OK"));
    };
    // Confirm is answered Yes, and the settings handler is registered first because that dialog
    // opens after the Yes.
    WhenModal([&settings](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Confirm"));
        WhenModal(settings);
        // Removing the ampersand leaves the button's shown text, Yes.
        ClickButton(w, QStringLiteral("&Yes").remove(QLatin1Char('&')));
    });
    Status->mnuEmailLog->trigger();
    ASSERT_TRUE(sink.WaitForMessages(1));
    const TSmtpSink::TMessage message = sink.Messages().front();
    EXPECT_EQ(message.From, "ann@example.org");
    EXPECT_NE(message.Data.find("Subject: Brisklet Status Log\r\n"), std::string::npos);
    EXPECT_NE(message.Data.find("\r\n\r\nfirst line\r\n.dotted\r\n"), std::string::npos) << message.Data;
    // The server typed into the dialog is kept in EMailHost.
    EXPECT_EQ(EMailHost, "127.0.0.1");
}

TEST_F(GuiTest, PrintingWithoutAPrinterSaysSoAndKeepsTheLog)
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a default printer, which the test would use for real";
    Open();
    Log.LogLine("kept");
    std::string text;
    WhenModal([&text](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(box, nullptr);
        text = box->windowTitle().toStdString() + ": " + box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
    });
    Status->mnuPrintLog->trigger();
    EXPECT_EQ(text, "Error: Unable to print: there is no default printer or it cannot be used");
    // The failed print leaves the log as it was.
    EXPECT_EQ(Status->DisplayedLines(), std::vector<std::string>{"kept"});
}
