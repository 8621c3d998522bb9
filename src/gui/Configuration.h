#pragma once

#include <functional>

#include <QDialog>

#include "util/FontDesc.h"

class QCheckBox;
class QFileDialog;
class QFontDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

// The configuration dialog: destination directory, proxy, status log level, clipboard monitoring,
// the program's font, the extra trusted certificates of https, the FTP Mode, and the network's
// time-out and retries, edited in the settings globals.
// Created for one showing.
class TfrmConfiguration : public QDialog
{
    Q_OBJECT
public:
    // saveSettings writes the settings file at once ("Save Settings").
    TfrmConfiguration(QWidget *owner, std::function<void()> saveSettings);

    QGroupBox *gbxDestDir;
    QLineEdit *edtDestDir;
    QToolButton *sbtnDestDir;
    QGroupBox *gbxProxy;
    QLabel *lblProxyServer;
    QLineEdit *edtProxyServer;
    QLabel *lblProxyPort;
    QLineEdit *edtProxyPort;
    QGroupBox *gbxStatusLog;
    QRadioButton *rbBasicStatus;
    QRadioButton *rbDetailedStatus;
    QGroupBox *gbxClipboard;
    QCheckBox *cbMonitorClipboard;
    QGroupBox *gbxFont;
    QToolButton *btnSupportFont;
    QLabel *lblFontExample;
    QGroupBox *gbxTransfers;
    QSpinBox *edtSimultaneousTransfers;
    QGroupBox *gbxNetwork;
    QLabel *lblTimeout;
    QSpinBox *edtTimeout;
    QLabel *lblRetries;
    QSpinBox *edtRetries;
    QGroupBox *gbxTLS;
    QLineEdit *edtCAFile;
    QToolButton *sbtnCAFile;
    QGroupBox *gbxFtpMode;
    QRadioButton *rbFtpActive;
    QRadioButton *rbFtpPassive;
    QPushButton *btnOK;
    QPushButton *btnSave;
    QPushButton *btnCancel;
    QFileDialog *dlgSelectDir;
    QFontDialog *dlgFont;
    QFileDialog *dlgSelectCAFile;

    void btnOKClick();
    void btnSaveClick();
    void sbtnDestDirClick();
    void btnSupportFontClick();
    void sbtnCAFileClick();
    void NormaliseDestDir();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::function<void()> SaveSettingsNow;
    // Stores the controls' values in the settings; false (nothing stored, the user told) when the
    // proxy port is neither empty nor a port number, or the CA file names no file.
    bool StoreSettings();
    // The font the dialog holds (dlgFont's font as the settings describe it).
    TFontDesc ChosenFont;
    void ShowFontExample();
};

// The e-mail settings dialog: name, address and mail server for mailing the status log.
class TfrmConfigureEMail : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmConfigureEMail(QWidget *owner);
    // Fills the boxes from the settings and shows the dialog; on OK stores the three texts and
    // returns true, on Cancel or the close box changes nothing and returns false.
    bool Execute();

    QLabel *lblName;
    QLineEdit *edtName;
    QLabel *lblAddress;
    QLineEdit *edtAddress;
    QLabel *lblServer;
    QLineEdit *edtServer;
    QPushButton *btnOK;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *event) override;
};
