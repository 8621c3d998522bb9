/*
 * Builds two dialogs that edit the settings globals. TfrmConfiguration lays out its controls at
 * fixed design coordinates and fills them from the globals in its constructor. On OK or Save
 * Settings, StoreSettings first checks the proxy port and the CA file and only then writes every
 * control back. Save Settings also calls the callback passed to the constructor. The destination
 * directory text is normalised when Enter is pressed in it, when it loses focus, or after a
 * browse. TfrmConfigureEMail copies three e-mail globals into its boxes in Execute and copies them
 * back only when the dialog is not cancelled.
 */
#include "gui/Configuration.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

#include "gui/FontConvert.h"
#include "gui/FormUtil.h"
#include "gui/TextFit.h"
#include "settings/Globals.h"
#include "settings/ProxyPort.h"
#include "util/Fileroutines.h"
#include "util/Stringroutines.h"

namespace {

// Creates a widget of type T owned by parent, then names and places it. A null text, which is the
// default, leaves the widget's text unset, while an empty but non-null QString still sets it.
template <class T>
T *Make(QWidget *parent, const char *name, QRect geometry, const QString &text = {})
{
    auto *w = new T(parent);
    w->setObjectName(QString::fromUtf8(name));
    w->setGeometry(geometry);
    if (!text.isNull())
        w->setText(text);
    return w;
}

// Names and places a captioned group box; the controls later given it as parent are placed in its
// own coordinates, not the dialog's.
QGroupBox *Group(QWidget *parent, const char *name, const char *caption, QRect geometry)
{
    auto *box = new QGroupBox(QString::fromUtf8(caption), parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setGeometry(geometry);
    return box;
}

// setAutoDefault(false) stops a focused push button from becoming the default. As a result, Enter
// in an edit box of the configuration dialog presses no button. The e-mail dialog sets its own
// default explicitly.
QPushButton *Button(QWidget *parent, const char *name, const char *caption, QRect geometry)
{
    auto *button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

// The range is inclusive, and QSpinBox clamps set values into it. A stored setting outside the
// range therefore shows at the nearest end, and StoreSettings writes that clamped value back.
QSpinBox *SpinBox(QWidget *parent, const char *name, QRect geometry, int minimum, int maximum)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setGeometry(geometry);
    box->setRange(minimum, maximum);
    return box;
}

// A label with the room up to the edit box beside it, its text level with the box's.
QLabel *Label(QWidget *parent, const char *name, const char *caption, QRect room)
{
    auto *label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(room);
    return label;
}

} // namespace

// Every control is placed in fixed pixel coordinates of a 400 by 472 client area. StretchToFit is
// called only at the end, once all controls exist and hold their texts.
TfrmConfiguration::TfrmConfiguration(QWidget *owner, std::function<void()> saveSettings)
    : QDialog(owner)
    , SaveSettingsNow(std::move(saveSettings))
{
    setObjectName(QStringLiteral("frmConfiguration"));
    setWindowTitle(QStringLiteral("Configuration"));
    // The window has a title and a close box only, and a fixed size. The close box rejects the
    // dialog, which StoreSettings never sees, so nothing is stored.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    SetFixedClientSize(this, 400, 472);
    SetHelpContext(this, 5000);
    // The font is set on the dialog itself, so the controls created below inherit it through Qt's
    // font propagation unless they are given their own.
    ApplyFontDesc(this, AppFont);

    gbxDestDir = Group(this, "gbxDestDir", "&Default Destination Directory", {8, 6, 384, 56});
    edtDestDir = Make<QLineEdit>(gbxDestDir, "edtDestDir", {10, 24, 330, 24});
    // This box alone gets a font derived from the application's default font instead of inheriting
    // AppFont.
    edtDestDir->setFont(OwnFont(QApplication::font()));
    // This dialog filters the box's events so that Enter and focus-out can normalise the path; see
    // eventFilter.
    edtDestDir->installEventFilter(this);
    sbtnDestDir = Make<QToolButton>(gbxDestDir, "sbtnDestDir", {346, 23, 28, 26});
    sbtnDestDir->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    sbtnDestDir->setToolTip(QStringLiteral("Select Destination Directory"));

    gbxProxy = Group(this, "gbxProxy", "&Proxy Information", {8, 68, 384, 56});
    lblProxyServer = Label(gbxProxy, "lblProxyServer", "Server:", {10, 24, 50, 24});
    edtProxyServer = Make<QLineEdit>(gbxProxy, "edtProxyServer", {64, 24, 186, 24});
    lblProxyPort = Label(gbxProxy, "lblProxyPort", "Port:", {262, 24, 34, 24});
    // The port is free text here. StoreSettings checks it with ProxyPortNumber before anything is
    // stored.
    edtProxyPort = Make<QLineEdit>(gbxProxy, "edtProxyPort", {300, 24, 74, 24});

    gbxStatusLog = Group(this, "gbxStatusLog", "&Status Log", {8, 130, 186, 52});
    // Both buttons share gbxStatusLog as parent, so Qt's auto-exclusivity lets at most one of them
    // be checked. The FTP Mode pair below works the same way.
    rbBasicStatus =
        Make<QRadioButton>(gbxStatusLog, "rbBasicStatus", {10, 24, 80, 20}, QStringLiteral("Basic"));
    rbDetailedStatus =
        Make<QRadioButton>(gbxStatusLog, "rbDetailedStatus", {94, 24, 86, 20}, QStringLiteral("Detailed"));

    gbxClipboard = Group(this, "gbxClipboard", "Clipboard &Monitoring", {206, 130, 186, 52});
    cbMonitorClipboard =
        Make<QCheckBox>(gbxClipboard, "cbMonitorClipboard", {10, 24, 160, 20}, QStringLiteral("Enabled"));

    gbxFont = Group(this, "gbxFont", "&Font", {8, 188, 384, 62});
    btnSupportFont = Make<QToolButton>(gbxFont, "btnSupportFont", {10, 24, 28, 28});
    btnSupportFont->setText(QStringLiteral("A"));
    btnSupportFont->setToolTip(QStringLiteral("Select Font"));
    lblFontExample = Make<QLabel>(gbxFont, "lblFontExample", {44, 20, 330, 36});
    lblFontExample->setAlignment(Qt::AlignCenter);
    // A long face name with its style words takes a second line.
    lblFontExample->setWordWrap(true);
    lblFontExample->setToolTip(QStringLiteral("This is what the font looks like."));

    gbxTLS = Group(this, "gbxTLS", "&Trusted Certificates for https", {8, 256, 384, 56});
    edtCAFile = Make<QLineEdit>(gbxTLS, "edtCAFile", {10, 24, 330, 24});
    edtCAFile->setPlaceholderText(QStringLiteral("CA file (PEM), empty for none"));
    edtCAFile->setToolTip(QStringLiteral("Certificates in this file are trusted for https as well as the "
                                         "system's own, for example a company's or a test CA."));
    sbtnCAFile = Make<QToolButton>(gbxTLS, "sbtnCAFile", {346, 23, 28, 26});
    sbtnCAFile->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    sbtnCAFile->setToolTip(QStringLiteral("Select CA File"));

    gbxFtpMode = Group(this, "gbxFtpMode", "FTP Mod&e", {8, 318, 186, 52});
    rbFtpActive = Make<QRadioButton>(gbxFtpMode, "rbFtpActive", {10, 24, 80, 20}, QStringLiteral("Active"));
    rbFtpActive->setToolTip(QStringLiteral("The server connects back for the data; when it refuses, the "
                                           "download is tried once more in passive mode."));
    rbFtpPassive =
        Make<QRadioButton>(gbxFtpMode, "rbFtpPassive", {94, 24, 86, 20}, QStringLiteral("Passive"));
    rbFtpPassive->setToolTip(QStringLiteral("This side connects to the server for the data, as firewalls "
                                            "and NAT routers need."));

    gbxTransfers = Group(this, "gbxTransfers", "Simultaneous Tr&ansfers", {206, 318, 186, 52});
    // The range starts at 1, so no count below one can be stored.
    edtSimultaneousTransfers =
        SpinBox(gbxTransfers, "edtSimultaneousTransfers", {10, 22, 94, 26}, 1, MaxSimultaneousTransfers);
    edtSimultaneousTransfers->setToolTip(QStringLiteral("How many downloads run at once; 1 fetches one entry "
                                                        "after the other."));

    gbxNetwork = Group(this, "gbxNetwork", "&Network", {8, 376, 384, 56});
    lblTimeout = Label(gbxNetwork, "lblTimeout", "Time-out:", {10, 24, 70, 24});
    // The time-out is counted in whole seconds, from 1 to MaxTimeout.
    edtTimeout = SpinBox(gbxNetwork, "edtTimeout", {84, 22, 110, 26}, 1, MaxTimeout);
    edtTimeout->setSuffix(QStringLiteral(" s"));
    edtTimeout->setToolTip(QStringLiteral("The longest a connection may stay silent before it is given up."));
    lblRetries = Label(gbxNetwork, "lblRetries", "Retries:", {214, 24, 62, 24});
    // Retries may be 0, unlike the two spin boxes above.
    edtRetries = SpinBox(gbxNetwork, "edtRetries", {280, 22, 94, 26}, 0, MaxRetries);
    edtRetries->setToolTip(QStringLiteral("How often a download is tried again after a time-out, a dropped "
                                          "connection or a busy server."));

    // OK and Save both go through StoreSettings. Cancel ends with mrCancel and stores nothing.
    btnOK = Button(this, "btnOK", "&OK", {40, 438, 90, 26});
    btnSave = Button(this, "btnSave", "&Save Settings", {150, 438, 110, 26});
    btnCancel = Button(this, "btnCancel", "&Cancel", {280, 438, 90, 26});

    // The file dialogs and the font dialog are children of this dialog and are reused across
    // clicks. DontUseNativeDialog makes them Qt's own widgets, which is what lets setLabelText
    // take effect.
    dlgSelectDir = new QFileDialog(this, QStringLiteral("Select Destination Directory"));
    dlgSelectDir->setObjectName(QStringLiteral("dlgSelectDir"));
    // Directory mode together with ShowDirsOnly makes the dialog return a folder rather than a
    // file.
    dlgSelectDir->setFileMode(QFileDialog::Directory);
    dlgSelectDir->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dlgFont = new QFontDialog(this);
    dlgFont->setObjectName(QStringLiteral("dlgFont"));
    dlgSelectCAFile = new QFileDialog(this, QStringLiteral("Select CA File"));
    dlgSelectCAFile->setObjectName(QStringLiteral("dlgSelectCAFile"));
    // ExistingFile accepts only a file that exists when it is chosen. A path typed into the box is
    // still checked again in StoreSettings.
    dlgSelectCAFile->setFileMode(QFileDialog::ExistingFile);
    dlgSelectCAFile->setNameFilters(
        {QStringLiteral("Certificates (*.pem *.crt)"), QStringLiteral("All Files (*)")});
    dlgSelectCAFile->setOptions(QFileDialog::DontUseNativeDialog);

    connect(btnOK, &QPushButton::clicked, this, &TfrmConfiguration::btnOKClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmConfiguration::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(sbtnDestDir, &QToolButton::clicked, this, &TfrmConfiguration::sbtnDestDirClick);
    connect(btnSupportFont, &QToolButton::clicked, this, &TfrmConfiguration::btnSupportFontClick);
    connect(sbtnCAFile, &QToolButton::clicked, this, &TfrmConfiguration::sbtnCAFileClick);

    // FormCreate: the controls show the settings as they stand.
    edtDestDir->setText(QString::fromStdString(DestinationDirectory));
    edtProxyServer->setText(QString::fromStdString(ProxyServer));
    edtProxyPort->setText(QString::fromStdString(ProxyPort));
    cbMonitorClipboard->setChecked(MonitorClipboard);
    // A DebugLevel other than 1 or 2 leaves both buttons unchecked. StoreSettings then stores 2,
    // because only a checked Basic gives 1.
    rbBasicStatus->setChecked(DebugLevel == 1);
    rbDetailedStatus->setChecked(DebugLevel == 2);
    edtTimeout->setValue(Timeout);
    edtRetries->setValue(Retries);
    edtSimultaneousTransfers->setValue(SimultaneousTransfers);
    // ChosenFont starts as AppFont, so OK without opening the font dialog stores the font
    // unchanged.
    ChosenFont = AppFont;
    dlgFont->setCurrentFont(QFontFromDesc(ChosenFont));
    ShowFontExample();
    edtCAFile->setText(QString::fromStdString(TrustedCAFile));
    // Any other FtpMode leaves both buttons unchecked, and StoreSettings then stores fmActive,
    // because only a checked Passive gives fmPassive.
    rbFtpActive->setChecked(FtpMode == fmActive);
    rbFtpPassive->setChecked(FtpMode == fmPassive);
    StretchToFit(this);
}

// Only the label's text changes, to the description of ChosenFont.
void TfrmConfiguration::ShowFontExample()
{
    lblFontExample->setText(QString::fromStdString(FontDescription(ChosenFont)));
}

// Both checks return before any global is written, so a failure leaves every setting as it was.
// The offending box gets focus with its text selected, ready to be retyped.
bool TfrmConfiguration::StoreSettings()
{
    const std::string port = edtProxyPort->text().toStdString();
    if (!ProxyPortNumber(port)) {
        QMessageBox::critical(this, QStringLiteral("Error"), QString::fromStdString(ProxyPortError(port)));
        edtProxyPort->setFocus();
        edtProxyPort->selectAll();
        return false;
    }
    // A file that is not there would only be found out when a batch fails on its first https entry.
    const std::string caFile = edtCAFile->text().toStdString();
    // An empty path means no extra certificates and passes. Only a non-empty path must name an
    // existing local file.
    if (!caFile.empty() && !LocalFileExists(caFile)) {
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QString::fromStdString("The CA file \"" + caFile +
                                                     "\" does not exist. Leave it empty to trust only the "
                                                     "system's certificates."));
        edtCAFile->setFocus();
        edtCAFile->selectAll();
        return false;
    }
    // From here on every control is written. The port is read again from the box, which holds the
    // same text that passed the check.
    DestinationDirectory = edtDestDir->text().toStdString();
    ProxyServer = edtProxyServer->text().toStdString();
    ProxyPort = edtProxyPort->text().toStdString();
    MonitorClipboard = cbMonitorClipboard->isChecked();
    // Detailed is the fallback: with neither button checked, the level becomes 2.
    DebugLevel = rbBasicStatus->isChecked() ? 1 : 2;
    Timeout = edtTimeout->value();
    Retries = edtRetries->value();
    SimultaneousTransfers = edtSimultaneousTransfers->value();
    AppFont = ChosenFont;
    TrustedCAFile = caFile;
    FtpMode = rbFtpPassive->isChecked() ? fmPassive : fmActive;
    return true;
}

// The dialog closes only when StoreSettings succeeded. A failed check keeps it open with the bad
// box focused.
void TfrmConfiguration::btnOKClick()
{
    if (StoreSettings())
        done(mrOk);
}

// done() only sets the result and ends the modal loop, so the callback still runs here, after the
// globals have been updated, and writes them. A null callback is skipped.
void TfrmConfiguration::btnSaveClick()
{
    if (!StoreSettings())
        return;
    done(mrOk);
    if (SaveSettingsNow)
        SaveSettingsNow();
}

// The path goes through AddTrailingBackslash and is written back only if it changed. An unchanged
// text therefore keeps its cursor and undo history, both of which setText would reset.
void TfrmConfiguration::NormaliseDestDir()
{
    std::string path = edtDestDir->text().toStdString();
    AddTrailingBackslash(path);
    const QString text = QString::fromStdString(path);
    if (text != edtDestDir->text())
        edtDestDir->setText(text);
}

// The browse starts at the box's current text. A cancelled dialog or an empty selection changes
// nothing, and a chosen folder is then normalised like a typed one.
void TfrmConfiguration::sbtnDestDirClick()
{
    dlgSelectDir->setDirectory(edtDestDir->text());
    dlgSelectDir->setLabelText(QFileDialog::LookIn, QStringLiteral("Select the destination directory."));
    if (dlgSelectDir->exec() != QDialog::Accepted || dlgSelectDir->selectedFiles().isEmpty())
        return;
    edtDestDir->setText(dlgSelectDir->selectedFiles().constFirst());
    NormaliseDestDir();
}

// A cancelled font dialog returns before either ChosenFont or AppFont is touched. The current
// AppFont is passed to FontDescFromQFont along with the selection.
void TfrmConfiguration::btnSupportFontClick()
{
    dlgFont->setCurrentFont(QFontFromDesc(AppFont));
    if (dlgFont->exec() != QDialog::Accepted)
        return;
    // The chosen font is the program's from now on, even when the dialog is then cancelled.
    ChosenFont = FontDescFromQFont(dlgFont->selectedFont(), AppFont);
    AppFont = ChosenFont;
    ShowFontExample();
}

// An existing path preselects that file. With an empty box, the reused dialog opens wherever it
// was left last time.
void TfrmConfiguration::sbtnCAFileClick()
{
    if (!edtCAFile->text().isEmpty())
        dlgSelectCAFile->selectFile(edtCAFile->text());
    if (dlgSelectCAFile->exec() != QDialog::Accepted || dlgSelectCAFile->selectedFiles().isEmpty())
        return;
    edtCAFile->setText(dlgSelectCAFile->selectedFiles().constFirst());
}

// Return or Enter in the destination box normalises it and is consumed by returning true, so the
// key never reaches the box or the dialog. Focus-out also normalises, but the event is passed on
// so the box still handles losing focus. All other events go to the base filter.
bool TfrmConfiguration::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtDestDir) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                NormaliseDestDir();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            NormaliseDestDir();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The base class handles the show first, and the dialog is then centred each time it appears.
void TfrmConfiguration::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreOnScreen(this);
}

// This dialog uses the same helpers in a 330 by 150 client area. Here OK is made the default
// button, so Enter in any box accepts.
TfrmConfigureEMail::TfrmConfigureEMail(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmConfigureEMail"));
    setWindowTitle(QStringLiteral("Configure E-Mail Settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    SetFixedClientSize(this, 330, 150);
    ApplyFontDesc(this, AppFont);

    lblName = Label(this, "lblName", "Your Name:", {12, 14, 104, 24});
    edtName = Make<QLineEdit>(this, "edtName", {120, 14, 198, 24});
    lblAddress = Label(this, "lblAddress", "E-Mail Address:", {12, 46, 104, 24});
    edtAddress = Make<QLineEdit>(this, "edtAddress", {120, 46, 198, 24});
    lblServer = Label(this, "lblServer", "Mail Server:", {12, 78, 104, 24});
    edtServer = Make<QLineEdit>(this, "edtServer", {120, 78, 198, 24});
    btnOK = Button(this, "btnOK", "&OK", {76, 114, 80, 26});
    btnOK->setDefault(true);
    btnCancel = Button(this, "btnCancel", "&Cancel", {174, 114, 80, 26});
    connect(btnOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    StretchToFit(this);
}

// The boxes are refreshed from the globals before every exec, so they never show text from an
// earlier showing. Both mrCancel and Rejected, which Escape and the close box produce, count as
// cancel. Any other result stores the three texts.
bool TfrmConfigureEMail::Execute()
{
    edtName->setText(QString::fromStdString(EMailName));
    edtAddress->setText(QString::fromStdString(EMailAddress));
    edtServer->setText(QString::fromStdString(EMailHost));
    const int result = exec();
    if (result == mrCancel || result == QDialog::Rejected)
        return false;
    EMailName = edtName->text().toStdString();
    EMailAddress = edtAddress->text().toStdString();
    EMailHost = edtServer->text().toStdString();
    return true;
}

// Focus goes to the name box each time the dialog is shown.
void TfrmConfigureEMail::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreOnScreen(this);
    edtName->setFocus();
}
