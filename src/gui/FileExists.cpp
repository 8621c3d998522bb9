#include "gui/FileExists.h"

#include <QLabel>
#include <QPushButton>

#include "gui/FontConvert.h"
#include "gui/FormUtil.h"

namespace {

void SetUpDialog(QDialog *dialog, const TFontDesc &font)
{
    dialog->setWindowTitle(QStringLiteral("Local File Exists"));
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    SetFixedClientSize(dialog, 299, 114);
    ApplyFontDesc(dialog, font);
}

QLabel *FileLabel(QDialog *dialog)
{
    auto *label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("lblFile"));
    label->setGeometry(3, 24, 293, 15);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QPushButton *ResultButton(QDialog *dialog, const char *name, const char *caption, QRect geometry, int result)
{
    auto *button = new QPushButton(QString::fromUtf8(caption), dialog);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, result] { dialog->done(result); });
    return button;
}

int Run(QDialog *dialog, QLabel *label, const std::string &path)
{
    label->setText(QString::fromStdString(path + " already exists."));
    const int result = dialog->exec();
    return result == mrNone ? mrCancel : result;
}

} // namespace

TfrmFileExistsHTTP::TfrmFileExistsHTTP(QWidget *owner, const TFontDesc &font)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmFileExistsHTTP"));
    SetUpDialog(this, font);
    lblFile = FileLabel(this);
    btnSkip = ResultButton(this, "btnSkip", "&Skip", {15, 68, 68, 22}, mrCancel);
    btnReplace = ResultButton(this, "btnReplace", "&Replace", {115, 68, 68, 22}, mrIgnore);
    btnResume = ResultButton(this, "btnResume", "Res&ume", {215, 68, 68, 22}, mrRetry);
}

int TfrmFileExistsHTTP::ShowFileExists(const std::string &path)
{
    return Run(this, lblFile, path);
}

void TfrmFileExistsHTTP::reject()
{
    done(mrCancel);
}

void TfrmFileExistsHTTP::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreOnScreen(this);
    btnSkip->setFocus();
}

TfrmFileExistsFTP::TfrmFileExistsFTP(QWidget *owner, const TFontDesc &font)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmFileExistsFTP"));
    SetUpDialog(this, font);
    lblFile = FileLabel(this);
    btnSkip = ResultButton(this, "btnSkip", "&Skip", {15, 68, 68, 22}, mrCancel);
    btnReplace = ResultButton(this, "btnReplace", "&Replace", {115, 68, 68, 22}, mrIgnore);
    btnResume = ResultButton(this, "btnResume", "Res&ume", {215, 68, 68, 22}, mrRetry);
}

int TfrmFileExistsFTP::ShowFileExists(const std::string &path)
{
    return Run(this, lblFile, path);
}

void TfrmFileExistsFTP::reject()
{
    done(mrCancel);
}

void TfrmFileExistsFTP::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreOnScreen(this);
}
