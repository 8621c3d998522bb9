/*
 * Builds the About dialog: a fixed-size window whose sunken panel holds the application icon, the
 * name, a version line and a short notice, with an OK button below that accepts the dialog. Every
 * child is placed at fixed pixel coordinates, then StretchToFit runs over the whole dialog, and
 * each time the dialog is shown it is centred on the screen.
 */
#include "gui/AboutBox.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "gui/FontConvert.h"
#include "gui/FormUtil.h"
#include "gui/TextFit.h"

std::string AboutVersionLine()
{
    // __DATE__ is the date this file was compiled, so the line changes only when this file is
    // rebuilt.
    return std::string("Version ") + BRISKLET_VERSION + " - " + __DATE__;
}

TfrmAboutBox::TfrmAboutBox(QWidget *owner, const TFontDesc &font)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmAboutBox"));
    setWindowTitle(QStringLiteral("About Box"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    SetFixedClientSize(this, 298, 218);
    SetHelpContext(this, 1000);
    ApplyFontDesc(this, font);

    Bevel = new QFrame(this);
    Bevel->setObjectName(QStringLiteral("Bevel"));
    Bevel->setFrameShape(QFrame::Panel);
    Bevel->setFrameShadow(QFrame::Sunken);
    Bevel->setGeometry(8, 8, 282, 164);

    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(124, 16, 50, 50);
    imgIcon->setScaledContents(true);
    // The icon is taken at 64x64 and scaled down into the 50x50 label by setScaledContents.
    imgIcon->setPixmap(QApplication::windowIcon().pixmap(64, 64));

    lblName = new QLabel(QStringLiteral("Brisklet"), this);
    lblName->setObjectName(QStringLiteral("lblName"));
    lblName->setFont(OwnFont(QStringLiteral("Arial"), 16, true));
    lblName->setAlignment(Qt::AlignCenter);
    lblName->setGeometry(16, 74, 266, 24);

    lblVersion = new QLabel(QString::fromStdString(AboutVersionLine()), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignCenter);
    lblVersion->setGeometry(16, 102, 266, 22);

    lblNotice =
        new QLabel(QStringLiteral("A batch download manager for HTTP and FTP.\nFree software."), this);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    lblNotice->setFont(OwnFont(QStringLiteral("Arial"), 12, true));
    lblNotice->setAlignment(Qt::AlignCenter);
    lblNotice->setGeometry(16, 128, 266, 38);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(114, 182, 70, 25);
    // As the default button, OK is also triggered by Enter.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // Called last, once every child widget has been created and placed.
    StretchToFit(this);
}

void TfrmAboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs on every show, not once at construction, after the base class has handled the event.
    CentreOnScreen(this);
}
