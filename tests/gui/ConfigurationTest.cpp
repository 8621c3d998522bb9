/*
 * Tests for the configuration and e-mail settings dialogs, which read the global settings into
 * their widgets when built and write them back when the dialog is accepted. Each test fills the
 * globals first (mostly through SetGlobals), builds a dialog, edits its widgets and clicks a
 * button, then checks the globals and any message box. A box or file dialog that a click opens
 * modally is answered by a handler passed to WhenModal before that click. The GuiTest cases reach
 * the dialog from the main window's menu instead, and check the settings file and the main
 * window's fonts.
 */
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QGroupBox>

#include "GuiFixture.h"
#include "gui/Configuration.h"
#include "gui/FontConvert.h"
#include "settings/Globals.h"
#include "support/EventLoop.h"
#include "support/Files.h"

namespace {

// Gives each global the dialog shows a known value, so a freshly built dialog can be checked
// widget by widget; level goes to DebugLevel, which picks the status radio button.
void SetGlobals(int level)
{
    DestinationDirectory = "/data/in/";
    ProxyServer = "proxy.local";
    ProxyPort = "3128";
    DebugLevel = level;
    MonitorClipboard = true;
    // The label under the font button is built from this font; the first test expects its text to
    // end in ", 9 point.".
    AppFont = MainWindowDesignFont();
    Timeout = 45;
    Retries = 2;
    SimultaneousTransfers = 3;
    FtpMode = fmActive;
}

} // namespace

TEST(ConfigurationDialog, ShowsTheSettingsAndOKStoresThem)
{
    // Level goes to DebugLevel; Basic and Detailed say which status button the dialog should check
    // for it.
    struct TCase
    {
        int Level;
        bool Basic;
        bool Detailed;
    };
    // Level 1 checks Basic and level 2 Detailed; level 3 matches neither, so both buttons start
    // unchecked.
    for (const TCase &c : {TCase{1, true, false}, TCase{2, false, true}, TCase{3, false, false}}) {
        SCOPED_TRACE(c.Level);
        SetGlobals(c.Level);
        // The second argument is the callback that Save Settings runs; it is empty here because
        // only OK is clicked.
        TfrmConfiguration dialog(nullptr, {});
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Configuration"));
        EXPECT_EQ(dialog.edtDestDir->text(), QStringLiteral("/data/in/"));
        EXPECT_EQ(dialog.edtProxyServer->text(), QStringLiteral("proxy.local"));
        EXPECT_EQ(dialog.edtProxyPort->text(), QStringLiteral("3128"));
        EXPECT_TRUE(dialog.cbMonitorClipboard->isChecked());
        EXPECT_EQ(dialog.rbBasicStatus->isChecked(), c.Basic);
        EXPECT_EQ(dialog.rbDetailedStatus->isChecked(), c.Detailed);
        EXPECT_EQ(dialog.lblFontExample->text(), QStringLiteral("Comic Sans MS, 9 point."));
        EXPECT_EQ(dialog.edtTimeout->value(), 45);
        EXPECT_EQ(dialog.edtRetries->value(), 2);
        EXPECT_EQ(dialog.edtSimultaneousTransfers->value(), 3);
        EXPECT_TRUE(dialog.rbFtpActive->isChecked());
        EXPECT_FALSE(dialog.rbFtpPassive->isChecked());

        dialog.edtDestDir->clear();
        // Only the level 2 round switches to passive, so both FTP modes are stored once.
        dialog.rbFtpPassive->setChecked(c.Level == 2);
        dialog.edtProxyPort->setText(QStringLiteral("8080"));
        dialog.cbMonitorClipboard->setChecked(false);
        // Typed out of range, the boxes keep to what the settings allow.
        dialog.edtTimeout->setValue(0);
        dialog.edtRetries->setValue(1000);
        dialog.edtSimultaneousTransfers->setValue(17);
        dialog.btnOK->click();
        // A result of 1 is QDialog::Accepted, so OK closed the dialog.
        EXPECT_EQ(dialog.result(), 1);
        EXPECT_EQ(DestinationDirectory, "");
        EXPECT_EQ(ProxyPort, "8080");
        EXPECT_FALSE(MonitorClipboard);
        // setValue clamps to each box's range: 0 becomes 1, 1000 becomes 100 and 17 becomes 16,
        // and OK stores the clamped values.
        EXPECT_EQ(Timeout, 1);
        EXPECT_EQ(Retries, 100);
        EXPECT_EQ(SimultaneousTransfers, 16);
        // Neither button checked is stored as Detailed.
        EXPECT_EQ(DebugLevel, c.Basic ? 1 : 2);
        EXPECT_EQ(FtpMode, c.Level == 2 ? fmPassive : fmActive);
    }
}

// Cancel drops the typed edits, but a font accepted in the font dialog is already in AppFont.
TEST(ConfigurationDialog, CancelChangesNothingButAChosenFont)
{
    SetGlobals(1);
    TfrmConfiguration dialog(nullptr, {});
    dialog.show();
    dialog.edtProxyServer->setText(QStringLiteral("other"));
    dialog.edtTimeout->setValue(9);
    dialog.rbFtpPassive->setChecked(true);
    // The font dialog is modal, so its answer is set up here; accepting it ends the exec that the
    // click below starts.
    WhenModal([](QWidget *w) {
        auto *fonts = qobject_cast<QFontDialog *>(w);
        ASSERT_NE(fonts, nullptr);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPointSize(14);
        font.setBold(true);
        fonts->setCurrentFont(font);
        fonts->accept();
    });
    dialog.btnSupportFont->click();
    // The label lists family, style and point size, so the chosen font shows before the dialog
    // closes.
    EXPECT_EQ(dialog.lblFontExample->text(), QStringLiteral("DejaVu Serif, Bold, 14 point."));
    dialog.btnCancel->click();
    EXPECT_EQ(ProxyServer, "proxy.local");
    EXPECT_EQ(Timeout, 45);
    EXPECT_EQ(FtpMode, fmActive);
    EXPECT_EQ(AppFont.Name, "DejaVu Serif");
    EXPECT_EQ(AppFont.Size, 14);
    EXPECT_TRUE(AppFont.Has(TFontDesc::fsBold));
}

// A port the version check could not use is refused where it is typed, with the reason; OK and
// Save Settings then store and save nothing and the dialog stays open.
TEST(ConfigurationDialog, ProxyPortMustBeEmptyOrAPortNumber)
{
    // Empty and 65535 are accepted; 0, 65536, a negative number and trailing letters are refused.
    const struct
    {
        const char *Typed;
        bool Accepted;
    } cases[] = {{"", true},   {"65535", true},  {"80abc", false},
                 {"0", false}, {"65536", false}, {"-1", false}};
    for (const auto &c : cases) {
        // Each port goes through both OK and Save Settings, which must refuse it the same way.
        for (const bool save : {false, true}) {
            SCOPED_TRACE(std::string(c.Typed) + (save ? " (Save Settings)" : " (OK)"));
            SetGlobals(1);
            int saves = 0;
            // Counts calls of the save callback; only an accepted Save Settings should run it.
            TfrmConfiguration dialog(nullptr, [&saves] { ++saves; });
            dialog.show();
            dialog.edtProxyServer->setText(QStringLiteral("typed.proxy"));
            dialog.edtProxyPort->setText(QString::fromUtf8(c.Typed));
            QString box;
            // A refused port opens an error box, so only then is a handler set to record its title
            // and text and press OK.
            if (!c.Accepted) {
                WhenModal([&box](QWidget *w) {
                    box = w->windowTitle() + QStringLiteral("|") + w->property("text").toString();
                    ClickButton(w, QStringLiteral("OK"));
                });
            }
            (save ? dialog.btnSave : dialog.btnOK)->click();
            // A refused port keeps the dialog open and stores nothing, not even the valid server
            // name.
            EXPECT_EQ(dialog.isVisible(), !c.Accepted);
            EXPECT_EQ(saves, c.Accepted && save ? 1 : 0);
            EXPECT_EQ(ProxyPort, c.Accepted ? c.Typed : "3128");
            EXPECT_EQ(ProxyServer, c.Accepted ? "typed.proxy" : "proxy.local");
            if (!c.Accepted) {
                EXPECT_EQ(box.toStdString(),
                          "Error|The proxy port \"" + std::string(c.Typed) +
                              "\" is not a number from 1 to 65535. Leave it empty for port 80.");
            }
        }
    }
}

// The extra trusted CA file: shown, chosen with the file browser, stored by OK; a name that is no
// file is refused with the reason and the dialog stays open.
TEST(ConfigurationDialog, CAFileIsShownChosenAndMustExist)
{
    // The temporary directory and the CA file in it are removed when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ca = dir.filePath(QStringLiteral("company-ca.pem"));
    WriteFile(ca.toStdString(), "-----BEGIN CERTIFICATE-----\n");
    SetGlobals(1);
    // SetGlobals leaves this global alone, so it is set here to a name that is no file.
    TrustedCAFile = "/etc/old-ca.pem";
    {
        // The inner scope destroys this dialog before the second one is built from the stored
        // settings.
        TfrmConfiguration dialog(nullptr, {});
        dialog.show();
        EXPECT_EQ(dialog.edtCAFile->text(), QStringLiteral("/etc/old-ca.pem"));
        QString box;
        WhenModal([&box](QWidget *w) {
            box = w->windowTitle() + QStringLiteral("|") + w->property("text").toString();
            ClickButton(w, QStringLiteral("OK"));
        });
        dialog.btnOK->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(box.toStdString(),
                  "Error|The CA file \"/etc/old-ca.pem\" does not exist. Leave it empty to "
                  "trust only the system's certificates.");
        EXPECT_EQ(TrustedCAFile, "/etc/old-ca.pem");

        // The browse button opens a file dialog; the handler picks the temporary file in it.
        WhenModal([&ca](QWidget *w) {
            ASSERT_NE(qobject_cast<QFileDialog *>(w), nullptr);
            ChooseFile(w, ca.toStdString());
        });
        dialog.sbtnCAFile->click();
        EXPECT_EQ(dialog.edtCAFile->text(), ca);
        dialog.btnOK->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(TrustedCAFile, ca.toStdString());
    }
    // A new dialog shows the stored file; cleared, OK accepts it without a box, so no handler is
    // set.
    TfrmConfiguration dialog(nullptr, {});
    dialog.edtCAFile->clear();
    dialog.btnOK->click();
    EXPECT_EQ(TrustedCAFile, "") << "empty: only the system's certificates";
}

// Enter completes the directory with one trailing separator and does not press OK; a second Enter
// adds none.
TEST(ConfigurationDialog, EnterInTheDirectoryBoxAddsTheSeparatorAndKeepsTheDialog)
{
    SetGlobals(1);
    TfrmConfiguration dialog(nullptr, {});
    dialog.show();
    dialog.edtDestDir->setText(QStringLiteral("/data/out"));
    QTest::keyClick(dialog.edtDestDir, Qt::Key_Return);
    EXPECT_EQ(dialog.edtDestDir->text(), QStringLiteral("/data/out/"));
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(dialog.edtDestDir, Qt::Key_Return);
    EXPECT_EQ(dialog.edtDestDir->text(), QStringLiteral("/data/out/"));
}

// Save Settings, reached through the main window's menu, writes the settings file before the
// dialog returns, the file list included.
TEST_F(GuiTest, SaveSettingsWritesTheFileAtOnce)
{
    Open();
    Main->Manager.AddEntry("http://example.org/kept.zip");
    WhenModal([](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Configuration"));
        // The dialog's fields are not members of the main window, so this one is found by its
        // object name.
        w->findChild<QLineEdit *>(QStringLiteral("edtProxyServer"))->setText(QStringLiteral("saved.proxy"));
        ClickButton(w, QStringLiteral("Save Settings"));
    });
    Main->mnuConfigure->trigger();
    const std::string file = ReadFile("Brisklet.ini");
    EXPECT_NE(file.find("Server=saved.proxy"), std::string::npos) << file;
    // The entry added before the dialog opened is written under its index.
    EXPECT_NE(file.find("0=http://example.org/kept.zip"), std::string::npos) << file;
}

// A font put straight into AppFont reaches the main window's controls without the dialog.
TEST_F(GuiTest, AFontChosenInTheConfigurationReachesTheMainWindow)
{
    Open();
    TFontDesc font = AppFont;
    font.Name = "DejaVu Sans Mono";
    font.SetSize(12);
    AppFont = font;
    Main->update();
    // Assigning AppFont does not change the widgets by itself, so this polls for up to 2000 ms
    // until the button shows the new family.
    ASSERT_TRUE(WaitFor(
        [this] { return Main->btnBeginTransfer->font().family() == QStringLiteral("DejaVu Sans Mono"); },
        2000));
    EXPECT_EQ(Main->gbxFiles->font().pointSize(), 12);
    // The controls with fonts of their own keep them.
    EXPECT_EQ(Main->edtAddURL->font().family(), DisplayFont(QFont(QStringLiteral("Comic Sans MS"))).family());
}

// Each round restores the globals, then Cancel is pressed in the first and OK in the second.
TEST(EMailSettingsDialog, OKStoresTheTextsAndCancelKeepsThem)
{
    for (const bool ok : {false, true}) {
        EMailName = "Ann";
        EMailAddress = "ann@example.org";
        EMailHost = "mail.example.org";
        TfrmConfigureEMail dialog(nullptr);
        WhenModal([ok](QWidget *w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Configure E-Mail Settings"));
            EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("edtName"))->text(), QStringLiteral("Ann"));
            w->findChild<QLineEdit *>(QStringLiteral("edtName"))->setText(QStringLiteral("Bob"));
            w->findChild<QLineEdit *>(QStringLiteral("edtServer"))->setText(QStringLiteral(" smtp.local "));
            ClickButton(w, ok ? QStringLiteral("OK") : QStringLiteral("Cancel"));
        });
        // Execute returns true only when OK closed the dialog.
        EXPECT_EQ(dialog.Execute(), ok);
        EXPECT_EQ(EMailName, ok ? "Bob" : "Ann");
        // The server text is stored as typed, spaces included.
        EXPECT_EQ(EMailHost, ok ? " smtp.local " : "mail.example.org");
        // The address field is not edited, so it keeps its value either way.
        EXPECT_EQ(EMailAddress, "ann@example.org");
    }
}
