/*
 * Shows the status log's lines in a text box and keeps them in step through the log's OnLineAdded
 * and OnCleared callbacks, which the constructor sets and the destructor clears. The window's menu
 * sets DebugLevel, clears the log, saves it as a text file, prints it through TPrinterSurface, or
 * hands the e-mail command to EmailLog, built with this window. LogLineCount and LogLineAt read
 * the lines as they are wrapped on screen, kept in a cache tied to the document's revision and the
 * viewport's width. A failure to save or print is shown in a box and goes no further.
 */
#include "gui/StatusWindow.h"

#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextBlock>
#include <QTextLayout>

#include "gui/Configuration.h"
#include "gui/FontConvert.h"
#include "gui/FormUtil.h"
#include "settings/Globals.h"
#include "statuslog/LogPrint.h"
#include "statuslog/Status.h"
#include "util/Exception.h"

// Null until a status window exists; the destructor sets it back to null when that window goes, so
// callers check it before use.
TfrmStatus *frmStatus = nullptr;

namespace {

// The printed page on a QPrinter: positions are the printer's device pixels, as the layout gives
// them, with the origin at the top left of the printable area.
class TPrinterSurface : public TPageSurface
{
public:
    // Throws when painting cannot begin on the printer; mnuPrintLogClick catches this and shows it
    // in a box.
    void BeginDoc(const std::string &title) override
    {
        Printer.setDocName(QString::fromStdString(title));
        if (!Painter.begin(&Printer))
            throw Exception("Unable to print: there is no default printer or it cannot be used");
    }
    // The colour goes through a TFontDesc so that the pen gets the same conversion as the window
    // fonts.
    void SetFont(const std::string &name, int sizePoints, int32_t color) override
    {
        QFont font(QString::fromStdString(name));
        font.setPointSize(sizePoints);
        Painter.setFont(font);
        TFontDesc desc;
        desc.Color = color;
        Painter.setPen(QColorFromDesc(desc));
    }
    // Only the underline changes; the face and size set by SetFont stay.
    void SetUnderline(bool on) override
    {
        QFont font = Painter.font();
        font.setUnderline(on);
        Painter.setFont(font);
    }
    // The layout gives the top of a line, but drawText places the baseline, so the ascent is
    // added: y 100 with an ascent of 40 draws at 140.
    void TextOut(int x, int y, const std::string &text) override
    {
        Painter.drawText(QPoint(x, y + Painter.fontMetrics().ascent()), QString::fromStdString(text));
    }
    void NewPage() override { Printer.newPage(); }
    void EndDoc() override { Painter.end(); }

private:
    // Declared before Painter, so the painter is destroyed first and never outlives the printer it
    // paints on.
    QPrinter Printer;
    QPainter Painter;
};

} // namespace

TfrmStatus::TfrmStatus(TStatusLog &log)
    : EmailLog(*this)
    , Log(log)
{
    setObjectName(QStringLiteral("frmStatus"));
    setWindowTitle(QStringLiteral("Download Status"));
    SetHelpContext(this, 4000);
    // The status window lives on while hidden; only the main window ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(500, 400);
    ApplyFontDesc(this, AppFont);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCentralWidget(Memo1);
    // Lines logged before this window existed are copied in here; the callbacks set below add the
    // later ones.
    for (const std::string &line : Log.Lines())
        Memo1->appendPlainText(QString::fromStdString(line));

    mnuStatusLog = menuBar()->addMenu(QStringLiteral("&Status Log"));
    mnuStatusLog->setObjectName(QStringLiteral("mnuStatusLog"));
    mnuStatusLevel = mnuStatusLog->addMenu(QStringLiteral("Status &Level"));
    mnuStatusLevel->setObjectName(QStringLiteral("mnuStatusLevel"));
    mnuBasicDebug = mnuStatusLevel->addAction(QStringLiteral("Basic"));
    mnuBasicDebug->setObjectName(QStringLiteral("mnuBasicDebug"));
    mnuBasicDebug->setCheckable(true);
    mnuDetailedDebug = mnuStatusLevel->addAction(QStringLiteral("Detailed"));
    mnuDetailedDebug->setObjectName(QStringLiteral("mnuDetailedDebug"));
    mnuDetailedDebug->setCheckable(true);
    mnuClear = mnuStatusLog->addAction(QStringLiteral("C&lear"));
    mnuClear->setObjectName(QStringLiteral("mnuClear"));
    mnuEmailLog = mnuStatusLog->addAction(QStringLiteral("&E-Mail to Author"));
    mnuEmailLog->setObjectName(QStringLiteral("mnuEmailLog"));
    mnuSaveAs = mnuStatusLog->addAction(QStringLiteral("&Save As"));
    mnuSaveAs->setObjectName(QStringLiteral("mnuSaveAs"));
    mnuPrintLog = mnuStatusLog->addAction(QStringLiteral("&Print"));
    mnuPrintLog->setObjectName(QStringLiteral("mnuPrintLog"));
    mnuClose = mnuStatusLog->addAction(QStringLiteral("&Close"));
    mnuClose->setObjectName(QStringLiteral("mnuClose"));

    // The checks are set each time the menu opens, so they show DebugLevel as it is then, whatever
    // changed it.
    connect(mnuStatusLevel, &QMenu::aboutToShow, this, &TfrmStatus::mnuStatusLevelClick);
    connect(mnuBasicDebug, &QAction::triggered, this, [] { DebugLevel = 1; });
    connect(mnuDetailedDebug, &QAction::triggered, this, [] { DebugLevel = 2; });
    connect(mnuClear, &QAction::triggered, this, &TfrmStatus::mnuClearClick);
    connect(mnuEmailLog, &QAction::triggered, this, &TfrmStatus::mnuEmailLogClick);
    connect(mnuSaveAs, &QAction::triggered, this, &TfrmStatus::mnuSaveAsClick);
    connect(mnuPrintLog, &QAction::triggered, this, &TfrmStatus::mnuPrintLogClick);
    connect(mnuClose, &QAction::triggered, this, &QWidget::close);

    // These lambdas capture this, so the destructor must clear them before the window is freed.
    Log.OnLineAdded = [this](const std::string &line) {
        Memo1->appendPlainText(QString::fromStdString(line));
    };
    Log.OnCleared = [this] { Memo1->clear(); };
}

TfrmStatus::~TfrmStatus()
{
    Log.OnLineAdded = nullptr;
    Log.OnCleared = nullptr;
    if (frmStatus == this)
        frmStatus = nullptr;
}

// One string per logical line, ignoring wrapping. An empty document still has one block, so the
// check returns no lines instead of one empty line.
std::vector<std::string> TfrmStatus::MemoLines() const
{
    std::vector<std::string> lines;
    const QTextDocument *doc = Memo1->document();
    if (doc->isEmpty())
        return lines;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines.push_back(block.text().toStdString());
    return lines;
}

// Splits each block at the lines its layout made at the current width, as the user sees them. A
// block with no layout, or laid out on one line, is kept whole.
std::vector<std::string> TfrmStatus::DisplayedLines() const
{
    std::vector<std::string> lines;
    const QTextDocument *doc = Memo1->document();
    if (doc->isEmpty())
        return lines;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() <= 1) {
            lines.push_back(text.toStdString());
            continue;
        }
        // For example, a block wrapped into three lines gives three strings, each cut from the
        // block's text by that line's start and length.
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines.push_back(text.mid(line.textStart(), line.textLength()).toStdString());
        }
    }
    return lines;
}

void TfrmStatus::mnuStatusLevelClick()
{
    mnuBasicDebug->setChecked(DebugLevel == 1);
    mnuDetailedDebug->setChecked(DebugLevel == 2);
}

void TfrmStatus::mnuClearClick()
{
    Log.Clear();
    Memo1->clear();
}

void TfrmStatus::mnuEmailLogClick()
{
    EmailLog.mnuEmailLogClick();
}

bool TfrmStatus::ConfirmDialog(const std::string &caption, const std::string &text)
{
    return ShowMessageBox(this, QMessageBox::Question, QString::fromStdString(caption),
                          QString::fromStdString(text),
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TfrmStatus::ErrorDialog(const std::string &caption, const std::string &text)
{
    ShowMessageBox(this, QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                   QMessageBox::Ok);
}

void TfrmStatus::ExecuteEMailSettings()
{
    TfrmConfigureEMail dialog(this);
    dialog.Execute();
}

// The wrapped lines are rebuilt only when the text or the viewport width changed, so a caller that
// asks LogLineCount and then LogLineAt for each index does not lay the log out again on every
// call.
const std::vector<std::string> &TfrmStatus::Wrapped()
{
    const int revision = Memo1->document()->revision();
    const int width = Memo1->viewport()->width();
    if (revision != CacheRevision || width != CacheWidth) {
        WrappedCache = DisplayedLines();
        CacheRevision = revision;
        CacheWidth = width;
    }
    return WrappedCache;
}

int TfrmStatus::LogLineCount()
{
    return static_cast<int>(Wrapped().size());
}

// An index outside the lines gives an empty string instead of failing.
std::string TfrmStatus::LogLineAt(int index)
{
    const std::vector<std::string> &lines = Wrapped();
    return index >= 0 && static_cast<size_t>(index) < lines.size() ? lines[static_cast<size_t>(index)]
                                                                   : std::string();
}

void TfrmStatus::mnuSaveAsClick()
{
    QFileDialog dialog(this, QStringLiteral("Save Status Log As"));
    dialog.setObjectName(QStringLiteral("dlgSaveAs"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Text Files (*.TXT *.txt)"), QStringLiteral("All Files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("TXT"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A cancelled dialog, or one that returns no file, saves nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    SaveToFile(dialog.selectedFiles().constFirst().toStdString());
}

void TfrmStatus::SaveToFile(const std::string &fileName)
{
    try {
        // The logical lines are saved, so the file carries none of the breaks that wrapping added
        // on screen.
        SaveLogToFile(MemoLines(), fileName);
    } catch (const std::exception &e) {
        // A file that cannot be written is the user's to mend; the program and its batch go on.
        ShowMessageBox(this, QMessageBox::Critical, QStringLiteral("Error"), QString::fromStdString(e.what()),
                       QMessageBox::Ok);
    }
}

void TfrmStatus::mnuPrintLogClick()
{
    try {
        TPrinterSurface surface;
        // The page is printed from the wrapped lines, broken where the window breaks them.
        PrintLog(surface, DisplayedLines());
    } catch (const std::exception &e) {
        ShowMessageBox(this, QMessageBox::Critical, QStringLiteral("Error"), QString::fromStdString(e.what()),
                       QMessageBox::Ok);
    }
}

void TfrmStatus::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Centred only on the first show; a later show keeps the place where the user left the window.
    if (!Placed) {
        Placed = true;
        CentreOnScreen(this);
    }
}
