#pragma once

#include <string>

#include <QDialog>

#include "util/FontDesc.h"

class QLabel;
class QPushButton;

// The result of "Keep Both", past the values TModalResult names.
constexpr int mrKeepBoth = 8;

// The question asked when the local file of a download exists already. Created once and reused;
// ShowFileExists returns mrCancel (Skip or the close box), mrIgnore (Replace), mrRetry (Resume) or
// mrKeepBoth (Keep Both). The two questions differ only in their focus and their object names.
class TFileExistsQuestion : public QDialog
{
    Q_OBJECT
public:
    // Shows "path already exists." whole, the dialog widened for it; a path too long for the
    // screen is shortened in its middle, the whole text in the tool tip.
    void SetPath(const std::string &path);
    int ShowFileExists(const std::string &path);
    void reject() override;

    QLabel *lblFile;
    QPushButton *btnSkip;
    QPushButton *btnReplace;
    QPushButton *btnResume;
    QPushButton *btnKeepBoth;

protected:
    TFileExistsQuestion(QWidget *owner, const TFontDesc &font);
    // Adds one of the answers.
    QPushButton *ResultButton(const char *name, const char *caption, QRect geometry, int result);
    // Once the buttons are placed: the dialog grows for a font larger than the design's.
    void FitToFont();
    void showEvent(QShowEvent *event) override;

private:
    // The width before a long path widened the dialog.
    int BaseWidth = 0;
};

class TfrmFileExistsHTTP : public TFileExistsQuestion
{
    Q_OBJECT
public:
    TfrmFileExistsHTTP(QWidget *owner, const TFontDesc &font);

protected:
    void showEvent(QShowEvent *event) override;
};

class TfrmFileExistsFTP : public TFileExistsQuestion
{
    Q_OBJECT
public:
    TfrmFileExistsFTP(QWidget *owner, const TFontDesc &font);
};
