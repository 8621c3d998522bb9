#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "gui/MainWindow.h"
#include "gui/StatusWindow.h"
#include "statuslog/Status.h"

class QWidget;

// Answers the next modal window (dialog or message box) from the event loop: the action gets the
// window once it is the active modal one. A test fails when none opens in time.
void WhenModal(std::function<void(QWidget *)> action, int timeoutMs = 5000);
// Clicks the button of a message box or dialog whose text (without "&") is caption.
void ClickButton(QWidget *window, const QString &caption);
// Types a file name into a file dialog's name box and accepts it, as a user does. selectFile()
// leaves the box alone whenever the box already has the focus, which depends on timing.
void ChooseFile(QWidget *window, const std::string &path);

// Stands in for the desktop's URL handlers (QDesktopServices::setUrlHandler), which would start a
// browser, a mail program or a file manager.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList Opened;
    Q_INVOKABLE void Open(const QUrl &url) { Opened.append(url.toString()); }
};

// A main window and a status window over a settings file in a fresh temporary directory, which
// is also the destination directory.
class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the settings file that the window reads when it is opened.
    void WriteSettings(const std::string &text);
    void Open();
    void AddEntries(std::initializer_list<std::pair<const char *, const char *>> entries);
    std::string Path(const std::string &name) const;
    std::string ReadFile(const std::string &name) const;

    // Whether the window learns sizes ahead (set before Open).
    bool LearnSizes = false;
    QTemporaryDir Dir;
    TStatusLog Log;
    std::unique_ptr<TfrmMain> Main;
    std::unique_ptr<TfrmStatus> Status;
};
