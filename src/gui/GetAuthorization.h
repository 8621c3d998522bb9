#pragma once

#include <string>

#include <QDialog>

#include "util/FontDesc.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the user name and password a server wants. Created once and kept, so the boxes show
// what was typed the previous time.
class TfrmGetAuthorization : public QDialog
{
    Q_OBJECT
public:
    TfrmGetAuthorization(QWidget *owner, const TFontDesc &font);
    // True unless closed with Cancel, Esc or the close box.
    bool AskAuthorization();
    std::string Username() const;
    std::string Password() const;

    QLabel *lblUsername;
    QLabel *lblPassword;
    QLineEdit *edtUsername;
    QLineEdit *edtPassword;
    QPushButton *btnOK;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *event) override;
};
