/*
 * A modal dialog that asks for a user name and password, built at fixed positions and then
 * stretched to fit the font. The caller runs AskAuthorization and afterwards reads Username and
 * Password from the boxes, which are never cleared between showings.
 */
#include "gui/GetAuthorization.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/FontConvert.h"
#include "gui/FormUtil.h"
#include "gui/TextFit.h"

TfrmGetAuthorization::TfrmGetAuthorization(QWidget *owner, const TFontDesc &font)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmGetAuthorization"));
    setWindowTitle(QStringLiteral("Authorization Needed"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    SetFixedClientSize(this, 281, 153);
    ApplyFontDesc(this, font);

    // Each label has the room up to its edit box, its text level with the box's.
    lblUsername = new QLabel(QStringLiteral("Username:"), this);
    lblUsername->setObjectName(QStringLiteral("lblUsername"));
    lblUsername->setGeometry(32, 24, 64, 23);
    lblPassword = new QLabel(QStringLiteral("Password:"), this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    lblPassword->setGeometry(32, 68, 64, 23);
    edtUsername = new QLineEdit(this);
    edtUsername->setObjectName(QStringLiteral("edtUsername"));
    edtUsername->setGeometry(100, 24, 150, 23);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setGeometry(100, 68, 150, 23);
    // The password is masked while it is typed.
    edtPassword->setEchoMode(QLineEdit::Password);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(52, 116, 68, 22);
    // As the default button, OK is pressed by Enter in either edit box.
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(160, 116, 68, 22);
    // Without auto-default, Cancel never becomes the default button, so Enter presses OK even
    // while Cancel has the focus.
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    // Esc and the close box reject, which is the Cancel result as well.
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // Called last, so that every child is already in place when the dialog is fitted to the font.
    StretchToFit(this);
}

bool TfrmGetAuthorization::AskAuthorization()
{
    const int result = exec();
    // Cancel's button gives 2, while Esc and the close box give QDialog::Rejected, 0; both count
    // as a refusal.
    return result != mrCancel && result != QDialog::Rejected;
}

std::string TfrmGetAuthorization::Username() const
{
    // Gives whatever the box holds now, converted to UTF-8; it is meant to be read after
    // AskAuthorization returns.
    return edtUsername->text().toStdString();
}

std::string TfrmGetAuthorization::Password() const
{
    return edtPassword->text().toStdString();
}

void TfrmGetAuthorization::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreOnScreen(this);
    // The focus returns to the user name on every showing.
    edtUsername->setFocus();
}
