/*
 * Runs the update check as the user sees it. TVersionCheck fetches the version page, and
 * CheckForUpdate turns the outcome into message boxes, asks for a folder and a possible overwrite,
 * then hands the target file to Download. Download shows a progress window fed by the fetch's
 * callback and reports any failure in boxes. The wait cursor is set before each fetch and restored
 * right after it, so that the boxes never appear under it.
 */
#include "gui/WebFileInfo.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QVBoxLayout>

#include "manager/EntryURL.h"
#include "util/Fileroutines.h"

namespace {

// The progress window of a download: its bar only moves forward.
class TDownloadProgress : public QDialog
{
public:
    explicit TDownloadProgress(QWidget *parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("frmDownloadProgress"));
        setWindowTitle(QStringLiteral("Download Progress"));
        auto *layout = new QVBoxLayout(this);
        auto *text = new QLabel(QStringLiteral("Downloading Program Update"), this);
        Bar = new QProgressBar(this);
        Bar->setObjectName(QStringLiteral("Bar"));
        Bar->setRange(0, 100);
        Bar->setValue(0);
        Line = new QLabel(this);
        Line->setObjectName(QStringLiteral("lblBytes"));
        layout->addWidget(text);
        layout->addWidget(Bar);
        layout->addWidget(Line);
        setFixedSize(320, 110);
    }
    void Update(int64_t received, int64_t total)
    {
        if (total > 0) {
            // Whole percent of the total, capped at 100 should more arrive than was announced: 512
            // of 2048 bytes gives 25. An unknown total (zero or less) leaves the bar where it is,
            // though the byte line still changes.
            const int percent = static_cast<int>(std::min<int64_t>(100, received * 100 / total));
            if (percent > Bar->value())
                Bar->setValue(percent);
        }
        Line->setText(QStringLiteral("%1 of %2 bytes received.").arg(received).arg(total));
    }
    QProgressBar *Bar;
    QLabel *Line;
};

} // namespace

void TWebFileInfo::CheckForUpdate(QWidget *parent)
{
    // The caller shows the hourglass while the page is fetched.
    const bool fetched = Check.FetchInfo();
    // Pairs with the caller's override cursor; it is restored before any box below opens.
    QApplication::restoreOverrideCursor();
    if (!fetched) {
        QMessageBox::warning(parent, QStringLiteral("Connection Error"),
                             QStringLiteral("Could not retrieve version information from the Internet."));
        return;
    }
    // Unless IsNewerVersion ranks the page's version above CurrentVersion, nothing is offered.
    if (!IsNewerVersion(Check.Info().Version, CurrentVersion)) {
        QMessageBox::information(parent, QStringLiteral("No Update Found"),
                                 QStringLiteral("There is no update available."));
        return;
    }
    if (QMessageBox::question(parent, QStringLiteral("Update Available"),
                              QString::fromStdString("Version " + Check.Info().Version + " is available.\n" +
                                                     "Download the update?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;

    QFileDialog browser(parent, QStringLiteral("Select the directory to store the update."));
    browser.setObjectName(QStringLiteral("dlgSelectUpdateDir"));
    browser.setFileMode(QFileDialog::Directory);
    browser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Cancelling the browser, or accepting with nothing selected, ends the check without a word.
    if (browser.exec() != QDialog::Accepted || browser.selectedFiles().isEmpty())
        return;
    std::string folder = browser.selectedFiles().constFirst().toStdString();
    // The folder gets its separator so that the file name appended next joins it as a path.
    AddTrailingBackslash(folder);
    // The page names the file; its last segment is made a plain name inside the chosen folder.
    const std::string target = folder + LocalNameOfURL(Check.Info().URL);
    // An existing file is kept unless the user agrees to overwrite it.
    if (QFileInfo::exists(QString::fromStdString(target)) &&
        QMessageBox::question(parent, QStringLiteral("File Exists"),
                              QString::fromStdString("The file " + target + " already exists.\n" +
                                                     "Do you want to overwrite it?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Download shows its own error boxes, so its result is not needed here.
    Download(parent, Check.Info().URL, target);
}

bool TWebFileInfo::Download(QWidget *parent, const std::string &url, const std::string &fileName)
{
    // The callback below refers to this local window, which lives until Download returns.
    TDownloadProgress progress(parent);
    progress.show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TVersionCheck::TDownloadResult result = Check.Download(
        url, fileName, [&progress](int64_t received, int64_t total) { progress.Update(received, total); });
    progress.close();
    QApplication::restoreOverrideCursor();
    // A failure shows two boxes in turn: the reason, then the status code.
    if (!result.Ok) {
        QMessageBox::warning(parent, QStringLiteral("Error"), QString::fromStdString(result.Reason));
        QMessageBox::warning(parent, QStringLiteral("Error"), QString::number(result.StatusCode));
    }
    return result.Ok;
}
