#include "gui/WebFileInfo.h"

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QVBoxLayout>

#include "http/HttpProt.h"
#include "manager/EntryURL.h"
#include "util/Exception.h"
#include "util/Fileroutines.h"
#include "util/Streams.h"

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

int StrToInt(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    size_t digits = i;
    if (digits < text.size() && (text[digits] == '-' || text[digits] == '+'))
        ++digits;
    const size_t first = digits;
    long long n = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && n <= 0x7FFFFFFF) {
        n = n * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == first || digits != text.size() || n > 0x7FFFFFFF)
        throw Exception("'" + text + "' is not a valid integer value");
    return static_cast<int>(text[i] == '-' ? -n : n);
}

void TWebFileInfo::SetUpClient(THttpCli &http) const
{
    if (!Proxy.empty()) {
        http.Proxy = Proxy;
        http.ProxyPort = std::to_string(ProxyPort);
    }
}

bool TWebFileInfo::FetchInfo()
{
    if (HaveInfo)
        return true;
    THttpCli http;
    SetUpClient(http);
    TMemoryStream page;
    http.URL = URL;
    http.RcvdStream = &page;
    try {
        http.Get();
    } catch (const std::exception &) {
        return false;
    }
    std::string text(static_cast<size_t>(page.Size()), '\0');
    page.SetPosition(0);
    if (!text.empty())
        page.Read(text.data(), static_cast<int64_t>(text.size()));
    PageInfo = ParseVersionPage(text);
    HaveInfo = true;
    return true;
}

void TWebFileInfo::CheckForUpdate(QWidget *parent)
{
    // The caller shows the hourglass while the page is fetched.
    const bool fetched = FetchInfo();
    QApplication::restoreOverrideCursor();
    if (!fetched) {
        QMessageBox::warning(parent, QStringLiteral("Connection Error"),
                             QStringLiteral("Could not retrieve version information from the Internet."));
        return;
    }
    if (!IsNewerVersion(PageInfo.Version, CurrentVersion)) {
        QMessageBox::information(parent, QStringLiteral("No Update Found"),
                                 QStringLiteral("There is no update available."));
        return;
    }
    if (QMessageBox::question(parent, QStringLiteral("Update Available"),
                              QString::fromStdString("Version " + PageInfo.Version + " is available.\n" +
                                                     "Download the update?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;

    QFileDialog browser(parent, QStringLiteral("Select the directory to store the update."));
    browser.setObjectName(QStringLiteral("dlgSelectUpdateDir"));
    browser.setFileMode(QFileDialog::Directory);
    browser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (browser.exec() != QDialog::Accepted || browser.selectedFiles().isEmpty())
        return;
    std::string folder = browser.selectedFiles().constFirst().toStdString();
    AddTrailingBackslash(folder);
    // The page names the file; its last segment is made a plain name inside the chosen folder.
    const std::string target = folder + LocalNameOfURL(PageInfo.URL);
    if (QFileInfo::exists(QString::fromStdString(target)) &&
        QMessageBox::question(parent, QStringLiteral("File Exists"),
                              QString::fromStdString("The file " + target + " already exists.\n" +
                                                     "Do you want to overwrite it?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    Download(parent, PageInfo.URL, target);
}

bool TWebFileInfo::Download(QWidget *parent, const std::string &url, const std::string &fileName)
{
    TDownloadProgress progress(parent);
    progress.show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    THttpCli http;
    SetUpClient(http);
    http.URL = url;
    http.OnDocData = [&progress](THttpCli *sender, const char *, int) {
        progress.Update(sender->RcvdCount(), sender->ContentLength());
    };
    bool ok = false;
    std::string reason;
    int status = 0;
    try {
        TFileStream file(fileName, fmCreate);
        http.RcvdStream = &file;
        http.Get();
        ok = true;
    } catch (const std::exception &e) {
        reason = http.ReasonPhrase().empty() ? e.what() : http.ReasonPhrase();
        status = http.StatusCode();
    }
    progress.close();
    QApplication::restoreOverrideCursor();
    if (!ok) {
        // Half a program file is worse than none: nothing is left behind.
        std::remove(fileName.c_str());
        QMessageBox::warning(parent, QStringLiteral("Error"), QString::fromStdString(reason));
        QMessageBox::warning(parent, QStringLiteral("Error"), QString::number(status));
    }
    return ok;
}
