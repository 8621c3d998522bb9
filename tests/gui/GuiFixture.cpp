/*
 * Helpers that answer modal windows from inside their event loops, plus the fixture that builds
 * the main and status windows over a settings file in a temporary directory. WhenModal polls every
 * 10 ms for an active modal widget, so it must be called before the call that opens the dialog and
 * waits. Its action usually ends with ClickButton or ChooseFile, which close the window. SetUp
 * points the settings file into the temporary directory, and Open builds and shows the windows.
 * TearDown destroys them in the reverse order of their creation.
 */
#include "GuiFixture.h"

#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "settings/Globals.h"
#include "support/Files.h"

void WhenModal(std::function<void(QWidget *)> action, int timeoutMs)
{
    // Owned by the application, so that a wait still running when the test ends goes with it.
    auto *timer = new QTimer(QCoreApplication::instance());
    // The clock is copied into the lambda, so each poll measures from the moment WhenModal was
    // called.
    QElapsedTimer clock;
    clock.start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, action, timeoutMs] {
        QWidget *modal = QApplication::activeModalWidget();
        // With the default 5000 ms and a tick every 10 ms, a missing window is reported after
        // about 500 polls.
        const bool late = clock.elapsed() > timeoutMs;
        if (!modal && !late)
            return;
        // The timer is stopped before the action runs. The action may open a nested modal loop,
        // and a timer still running would fire inside it and act on the same window again.
        timer->stop();
        // deleteLater is used rather than delete, because the timer is still emitting the signal
        // whose slot is running.
        timer->deleteLater();
        if (modal)
            action(modal);
        else
            ADD_FAILURE() << "no modal window opened";
    });
    timer->start(10);
}

void ChooseFile(QWidget *window, const std::string &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(window);
    // The name box is looked up by object name. A window that is no file dialog, or a dialog
    // without that box, gives null.
    auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!name) {
        ADD_FAILURE() << "no file dialog with a name box";
        // Closing the window ends its modal loop, so the waiting call returns and the test reports
        // the failure instead of hanging.
        window->close();
        return;
    }
    name->setText(QString::fromStdString(path));
    static_cast<QDialog *>(dialog)->accept();
}

void ClickButton(QWidget *window, const QString &caption)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        // Mnemonic ampersands are stripped before the comparison, so "OK" matches "&OK". Only
        // visible buttons count, and the first match is clicked.
        if (button->text().remove(QLatin1Char('&')) == caption && button->isVisible()) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << caption.toStdString() << " on " << window->windowTitle().toStdString();
    // As in ChooseFile, closing the window lets the waiting call return after the failure.
    window->close();
}

void GuiTest::SetUp()
{
    ASSERT_TRUE(Dir.isValid());
    SettingsFileName = Path("Brisklet.ini");
    // The clipboard is emptied at both ends, so the clipboard cases never start with a URL left by
    // an earlier test.
    QGuiApplication::clipboard()->clear();
}

void GuiTest::TearDown()
{
    Status.reset();
    Main.reset();
    QGuiApplication::clipboard()->clear();
}

void GuiTest::WriteSettings(const std::string &text)
{
    // Written in binary, so the text reaches the file byte for byte, without newline translation.
    std::ofstream(Path("Brisklet.ini"), std::ios::binary) << text;
}

void GuiTest::Open()
{
    Main = std::make_unique<TfrmMain>(Log);
    // No test tells the desktop of its batches; the cases that look at the message replace this.
    Main->OnNotify = [](const QString &, const QString &) {};
    Status = std::make_unique<TfrmStatus>(Log);
    frmStatus = Status.get();
    // Path("") ends in "/", so the destination is the temporary directory with a trailing slash.
    // The save-dialog check appends "/" to match it.
    DestinationDirectory = Path("");
    // Probes ahead would take connections that the scripted servers count; the cases of the
    // batch's figures switch them on.
    LearnSizesAhead = LearnSizes;
    Main->show();
}

void GuiTest::AddEntries(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    // Appends to the current list instead of replacing it. The URL and status lists are read,
    // extended in pairs and loaded back together, so the two stay the same length.
    std::vector<std::string> urls = Main->Manager.URLList();
    std::vector<std::string> statuses = Main->Manager.StatusList();
    for (const auto &[url, status] : entries) {
        urls.emplace_back(url);
        statuses.emplace_back(status);
    }
    Main->Manager.LoadEntries(urls, statuses);
}

std::string GuiTest::Path(const std::string &name) const
{
    return Dir.path().toStdString() + "/" + name;
}

std::string GuiTest::ReadFile(const std::string &name) const
{
    return ::ReadFile(Path(name));
}
