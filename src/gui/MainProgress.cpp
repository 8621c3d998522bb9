// What the main window shows of a batch: the two progress labels, the whole batch's line with the
// failures in red, the percentage in the title, the tray's tool tip, the row of the entry in
// transfer, and the message that tells a user away from the window that the batch has finished.
#include "gui/MainWindow.h"

#include <QFontMetrics>
#include <QLabel>
#include <QSystemTrayIcon>

#include "gui/EntryList.h"
#include "manager/BatchText.h"
#include "util/Clock.h"

namespace {

const QString Title = QStringLiteral("Brisklet");
// The number of failures stands out in red.
const QString FailedStyle = QStringLiteral("<span style=\"color:#d00000\">%1</span>");

QString Html(const std::string &text)
{
    return QString::fromStdString(text).toHtmlEscaped();
}

// The batch line's forms, longest first: what does not fit the label goes, the rate first.
std::vector<std::string> LineForms(const TBatchTexts &texts)
{
    return {JoinBatchTexts({texts.Files, texts.Bytes, texts.Rate, texts.Left}),
            JoinBatchTexts({texts.Files, texts.Bytes, texts.Left}), JoinBatchTexts({texts.Files, texts.Left}),
            texts.Files};
}

} // namespace

void TfrmMain::BatchStarted(const TBatchStartedEvent &event)
{
    Labels.FollowOneEntry(event.Slots > 1);
    Finished.reset();
    Figures.reset();
    ShowBatchLine();
}

void TfrmMain::EntryStep(const TEntryStepEvent &event)
{
    Labels.EntryStep(event);
}

void TfrmMain::EntryStarted(const TEntryStartedEvent &event)
{
    Labels.EntryStarted(event);
    Entries->EntryChanged(event.Index);
}

void TfrmMain::EntryProgress(const TEntryProgressEvent &event)
{
    Labels.EntryProgress(event);
    // The row's progress is redrawn as often as the labels' figures, not for every piece read.
    const uint32_t tick = GetTickCount();
    if (tick - RowTick >= 1000) {
        RowTick = tick;
        Entries->EntryChanged(event.Index);
    }
}

void TfrmMain::EntryWaiting(const TEntryWaitingEvent &event)
{
    Labels.EntryWaiting(event);
    Entries->EntryChanged(event.Index);
}

void TfrmMain::EntryEnded(const TEntryEndedEvent &event)
{
    Labels.EntryEnded(event);
}

void TfrmMain::BatchProgress(const TBatchProgressEvent &event)
{
    Figures = event;
    ShowBatchLine();
    // The tool tip's line is the longest form that a notification area shows whole.
    TrayBatchText.clear();
    for (const std::string &form : LineForms(BatchTexts(event))) {
        if (QString::fromStdString(form).size() <= 62) {
            TrayBatchText = form;
            break;
        }
    }
    UpdateTrayToolTip();
    setWindowTitle(QStringLiteral("%1% \u2013 ").arg(BatchPercent(event)) + Title);
}

void TfrmMain::BatchEnded(const TBatchEndedEvent &event)
{
    // A batch that ended before any entry did (its destination was refused) has nothing to tell.
    const bool anyEnded = event.Transferred + event.Skipped + event.Failed + event.Aborted > 0;
    Finished.reset();
    if (anyEnded)
        Finished = event;
    Figures.reset();
    ShowBatchLine();
    setWindowTitle(Title);
    TrayBatchText.clear();
    UpdateTrayToolTip();
    // A user looking at the window sees it; one who is elsewhere is told.
    if (anyEnded && (!isVisible() || !isActiveWindow()) && OnNotify)
        OnNotify(Title, QString::fromStdString("Batch finished: " + BatchSummary(event)));
}

void TfrmMain::ShowBatchLine()
{
    if (Finished) {
        QString text = QStringLiteral("%1 transferred, ").arg(Finished->Transferred);
        const QString failed = QStringLiteral("%1 failed").arg(Finished->Failed);
        text += Finished->Failed > 0 ? FailedStyle.arg(failed) : failed;
        text += QStringLiteral(", %1 skipped").arg(Finished->Skipped);
        if (Finished->Aborted > 0)
            text += QStringLiteral(", %1 aborted").arg(Finished->Aborted);
        lblBatchProgress->setText(text);
        return;
    }
    if (!Figures) {
        lblBatchProgress->clear();
        return;
    }
    const TBatchTexts texts = BatchTexts(*Figures);
    const QString failed = texts.Failed.empty() ? QString() : QStringLiteral(" \u00b7 ") + Html(texts.Failed);
    const QFontMetrics metrics(lblBatchProgress->font());
    const int room = lblBatchProgress->contentsRect().width();
    const std::vector<std::string> forms = LineForms(texts);
    std::string chosen = forms.back();
    for (const std::string &form : forms) {
        if (metrics.horizontalAdvance(QString::fromStdString(form) + failed) <= room) {
            chosen = form;
            break;
        }
    }
    QString text = Html(chosen);
    if (!texts.Failed.empty())
        text += QStringLiteral(" \u00b7 ") + FailedStyle.arg(Html(texts.Failed));
    lblBatchProgress->setText(text);
}

void TfrmMain::SetTrayToolTip(const std::string &text)
{
    TrayFileText = text;
    UpdateTrayToolTip();
}

void TfrmMain::UpdateTrayToolTip()
{
    // Tool tips of the notification area are limited; the label's text is cut to 62 characters.
    QString tip = TrayFileText.empty() ? Title : QString::fromStdString(TrayFileText).left(62);
    if (!TrayBatchText.empty())
        tip += QLatin1Char('\n') + QString::fromStdString(TrayBatchText);
    TrayIcon->setToolTip(tip);
}
