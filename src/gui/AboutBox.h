/*
 * Declares the About dialog, which is built from an owner and a font description and holds a
 * bevel, an icon, name, version and notice labels and an OK button.
 */
#pragma once

#include <string>

#include <QDialog>

#include "util/FontDesc.h"

class QFrame;
class QLabel;
class QPushButton;

// "Version " + the four-part version + " - " + the build date ("Sep  2 1998").
std::string AboutVersionLine();

class TfrmAboutBox : public QDialog
{
    Q_OBJECT
public:
    TfrmAboutBox(QWidget *owner, const TFontDesc &font);

    QFrame *Bevel;
    QLabel *imgIcon;
    QLabel *lblName;
    QLabel *lblVersion;
    QLabel *lblNotice;
    QPushButton *btnOK;

protected:
    void showEvent(QShowEvent *event) override;
};
