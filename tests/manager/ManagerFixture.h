#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedView.h"
#include "manager/Main.h"
#include "statuslog/Status.h"
#include "support/Files.h"

// A manager with a scripted view, a fresh log, and a temporary directory holding the destination
// ("dest/") and the settings file. The settings globals are set for the test and the Detailed
// level is on, so that every line the manager logs is kept.
class ManagerTest : public ::testing::Test
{
protected:
    ManagerTest();
    ~ManagerTest() override;

    // Replaces the list by these entries (URL, status), as the settings loader would.
    void SetList(const std::vector<std::pair<std::string, std::string>> &entries);
    bool Logged(const std::string &line) const;
    // Lines of the log that begin with prefix.
    std::vector<std::string> LogLinesStartingWith(const std::string &prefix) const;
    // Runs the event loop until the batch has ended (idle set applied and no request running).
    bool WaitForBatchEnd(int timeoutMs = 10000);

    QTemporaryDir Temp;
    std::string Dir;  // the temporary directory, with a trailing "/"
    std::string Dest; // the destination directory, with a trailing "/"
    TScriptedView View;
    TStatusLog Log;
    std::unique_ptr<TDownloadManager> Manager;
};
