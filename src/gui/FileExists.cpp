/*
 * Asks what to do when a download's local file already exists, in a window of fixed layout that is
 * reused for each question. The base class builds the window and the file label, and each subclass
 * adds four answer buttons through ResultButton and then calls FitToFont. FitToFont records
 * BaseWidth, which SetPath needs later, so the buttons must be placed before FitToFont runs and
 * FitToFont must run before the first SetPath. Each button ends the modal loop with its own
 * result, and ShowFileExists turns an answerless end into Skip.
 */
#include "gui/FileExists.h"

#include <QLabel>
#include <QPushButton>

#include "gui/FontConvert.h"
#include "gui/FormUtil.h"
#include "gui/TextFit.h"

namespace {
// The label's fixed part, used both as its first text and as the suffix that follows the path.
const char *const Exists = " already exists.";
}

TFileExistsQuestion::TFileExistsQuestion(QWidget *owner, const TFontDesc &font)
    : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Local File Exists"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    SetFixedClientSize(this, 299, 114);
    ApplyFontDesc(this, font);
    // Holds its fixed part until a path comes, so that the dialog is made high enough for it.
    lblFile = new QLabel(QString::fromUtf8(Exists), this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblFile->setGeometry(3, 24, 293, 15);
    lblFile->setAlignment(Qt::AlignCenter);
    // A file name is shown as it is, never read as markup.
    lblFile->setTextFormat(Qt::PlainText);
}

QPushButton *TFileExistsQuestion::ResultButton(const char *name, const char *caption, QRect geometry,
                                               int result)
{
    auto *button = new QPushButton(QString::fromUtf8(caption), this);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(geometry);
    // With auto-default off, gaining the focus does not make a button the dialog's default.
    button->setAutoDefault(false);
    // The result is captured by value, so each button ends exec() with its own number.
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    return button;
}

void TFileExistsQuestion::FitToFont()
{
    StretchToFit(this, lblFile);
    // The width fitted to the font and the buttons, before any path has been shown.
    BaseWidth = width();
}

void TFileExistsQuestion::SetPath(const std::string &path)
{
    // Passes the width recorded by FitToFont rather than the current width, which a previous long
    // path may have widened, since the dialog is reused.
    FitPathText(this, BaseWidth, lblFile, QString::fromStdString(path), QString::fromUtf8(Exists));
}

int TFileExistsQuestion::ShowFileExists(const std::string &path)
{
    SetPath(path);
    const int result = exec();
    // An exec() that ends with no answer returns 0, which is both mrNone and QDialog::Rejected,
    // and it counts as Skip.
    return result == mrNone ? mrCancel : result;
}

void TFileExistsQuestion::reject()
{
    // Esc and the close box arrive here, so they give mrCancel (2) instead of QDialog::Rejected
    // (0).
    done(mrCancel);
}

void TFileExistsQuestion::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on every showing, after SetPath may have widened the dialog, so it is centred at its
    // current size.
    CentreOnScreen(this);
}

TfrmFileExistsHTTP::TfrmFileExistsHTTP(QWidget *owner, const TFontDesc &font)
    : TFileExistsQuestion(owner, font)
{
    setObjectName(QStringLiteral("frmFileExistsHTTP"));
    btnSkip = ResultButton("btnSkip", "&Skip", {6, 68, 68, 22}, mrCancel);
    btnReplace = ResultButton("btnReplace", "&Replace", {79, 68, 68, 22}, mrIgnore);
    btnResume = ResultButton("btnResume", "Res&ume", {152, 68, 68, 22}, mrRetry);
    btnKeepBoth = ResultButton("btnKeepBoth", "&Keep Both", {225, 68, 68, 22}, mrKeepBoth);
    FitToFont();
}

void TfrmFileExistsHTTP::showEvent(QShowEvent *event)
{
    TFileExistsQuestion::showEvent(event);
    // Each showing puts the focus on Skip, the answer with the same result as the close box.
    btnSkip->setFocus();
}

TfrmFileExistsFTP::TfrmFileExistsFTP(QWidget *owner, const TFontDesc &font)
    : TFileExistsQuestion(owner, font)
{
    setObjectName(QStringLiteral("frmFileExistsFTP"));
    // The same buttons and results as the HTTP question; here the focus is left where Qt puts it.
    btnSkip = ResultButton("btnSkip", "&Skip", {6, 68, 68, 22}, mrCancel);
    btnReplace = ResultButton("btnReplace", "&Replace", {79, 68, 68, 22}, mrIgnore);
    btnResume = ResultButton("btnResume", "Res&ume", {152, 68, 68, 22}, mrRetry);
    btnKeepBoth = ResultButton("btnKeepBoth", "&Keep Both", {225, 68, 68, 22}, mrKeepBoth);
    FitToFont();
}
