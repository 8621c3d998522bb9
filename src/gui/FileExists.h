#pragma once

#include <string>

#include <QDialog>

#include "util/FontDesc.h"

class QLabel;
class QPushButton;

// The question asked when the local file of a download exists already. Created once and reused;
// ShowFileExists returns mrCancel (Skip or the close box), mrIgnore (Replace) or mrRetry (Resume).
class TfrmFileExistsHTTP : public QDialog
{
    Q_OBJECT
public:
    TfrmFileExistsHTTP(QWidget *owner, const TFontDesc &font);
    int ShowFileExists(const std::string &path);
    void reject() override;

    QLabel *lblFile;
    QPushButton *btnSkip;
    QPushButton *btnReplace;
    QPushButton *btnResume;

protected:
    void showEvent(QShowEvent *event) override;
};

class TfrmFileExistsFTP : public QDialog
{
    Q_OBJECT
public:
    TfrmFileExistsFTP(QWidget *owner, const TFontDesc &font);
    int ShowFileExists(const std::string &path);
    void reject() override;

    QLabel *lblFile;
    QPushButton *btnSkip;
    QPushButton *btnReplace;
    QPushButton *btnResume;

protected:
    void showEvent(QShowEvent *event) override;
};
