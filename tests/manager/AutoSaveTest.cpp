// The list saved by itself as it changes: gathered, paced by the tick clock, failures reported once.
#include "ManagerFixture.h"

#include "manager/AutoSave.h"
#include "settings/Globals.h"
#include "settings/IniFile.h"
#include "support/EventLoop.h"
#include "support/ScriptedServer.h"
#include "support/StepClock.h"
#include "util/Exception.h"

namespace {

// Reads one request head, answers 200 with Content-Length set to the body's size, then closes. For
// example, "tiny" gives Content-Length: 4.
TScript Ok(const std::string &body)
{
    return TScript()
        .ReadUntil("\r\n\r\n")
        .Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
        .Close();
}

} // namespace

TEST(AutoSave, ChangesAreGatheredAndPacedToOneSaveASecond)
{
    // Time passes for the pacing only when the test adds to clock.Now; the real time spent in the
    // event loop does not count.
    TStepClock clock;
    int saves = 0;
    TAutoSave autoSave([&] { ++saves; }, nullptr);
    // Saves run from the event loop, not inside Changed, so a thousand changes in a row collapse
    // into one pending save.
    for (int i = 0; i < 1000; ++i)
        autoSave.Changed();
    EXPECT_EQ(saves, 0) << "never inside the change";
    RunEventLoopFor(20);
    EXPECT_EQ(saves, 1) << "a thousand changes, one save";

    // The pace runs from the last save: at 999 ms the two changes still wait, and the 1000th ms
    // lets them through as a single save.
    autoSave.Changed();
    autoSave.Changed();
    clock.Now += 999;
    RunEventLoopFor(30);
    EXPECT_EQ(saves, 1) << "within the second after a save";
    clock.Now += 1;
    ASSERT_TRUE(WaitFor([&] { return saves == 2; }));
    // Time alone triggers nothing; a save needs a change that has not been saved yet.
    clock.Now += 5000;
    RunEventLoopFor(30);
    EXPECT_EQ(saves, 2) << "nothing changed since";

    autoSave.Changed();
    RunEventLoopFor(20);
    EXPECT_EQ(saves, 3) << "a change after a quiet second is saved at once";
    autoSave.Changed();
    // Flush saves a pending change at once, without the event loop and without waiting out the
    // second.
    autoSave.Flush();
    EXPECT_EQ(saves, 4) << "a flush does not wait for the pace";
    autoSave.Flush();
    EXPECT_EQ(saves, 4) << "nothing to flush";

    // Once disabled, neither the event loop nor Flush calls the save function.
    autoSave.SetEnabled(false);
    autoSave.Changed();
    clock.Now += 5000;
    RunEventLoopFor(30);
    autoSave.Flush();
    EXPECT_EQ(saves, 4) << "switched off";
}

TEST(AutoSave, AFailureIsReportedOnceAndTriedAgainAtTheNextChange)
{
    TStepClock clock;
    bool fail = true;
    int saves = 0;
    std::vector<std::string> reports;
    // The save function throws, and the error callback receives the exception's message.
    TAutoSave autoSave(
        [&] {
            ++saves;
            if (fail)
                throw Exception("Unable to write to x");
        },
        [&](const std::string &error) { reports.push_back(error); });
    autoSave.Changed();
    RunEventLoopFor(20);
    clock.Now += 5000;
    RunEventLoopFor(30);
    EXPECT_EQ(saves, 1) << "a failed save is not repeated by itself";
    // Only a new change starts another attempt; the second failure adds no report, as the check
    // below shows.
    autoSave.Changed();
    RunEventLoopFor(20);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(reports, std::vector<std::string>{"Unable to write to x"});

    fail = false;
    // Moving the clock a second past the last attempt lets this change be saved without waiting
    // for the pace.
    clock.Now += 1000;
    autoSave.Changed();
    ASSERT_TRUE(WaitFor([&] { return saves == 3; }));
    fail = true;
    clock.Now += 1000;
    autoSave.Changed();
    ASSERT_TRUE(WaitFor([&] { return saves == 4; }));
    EXPECT_EQ(reports.size(), 2u) << "a new failure after a success is reported again";
}

// A batch over many entries does not save once per entry: with the tick clock standing still, the
// first change is saved at once and the rest at the batch's end, which the file then holds.
TEST_F(ManagerTest, BatchSavesItsListAsItGoesNotOncePerEntry)
{
    TStepClock clock;
    const int count = 20;
    TScriptedServer server({Ok("tiny")});
    // The Files section lists count entries, all pointing at the one scripted server.
    std::string ini = "[Output]\nDestination Directory=" + Dest + "\n[Files]\n";
    for (int i = 0; i < count; ++i)
        ini += std::to_string(i) + "=http://" + server.Address() + "/t" + std::to_string(i) + "\n";
    WriteFile(SettingsFileName, ini);
    Manager->FormCreate();
    EXPECT_EQ(Manager->ListSaves(), 0) << "loading the list is no change";
    Manager->btnBeginTransferClick();
    ASSERT_TRUE(WaitFor([&] { return Manager->ListSaves() == 1; }));
    EXPECT_TRUE(Manager->BatchRunning());
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(Manager->ListSaves(), 2);
    const auto statuses = TIniFile(SettingsFileName).ReadSectionValues("Status");
    // The saved Status section has one value per entry, so the file written at the batch's end
    // holds every entry.
    ASSERT_EQ(statuses.size(), static_cast<size_t>(count));
    for (const std::string &status : statuses)
        EXPECT_EQ(status.size(), 8u) << status;
}

// A settings file that cannot be written is reported once; the batch goes on.
TEST_F(ManagerTest, FailedSavesAreLoggedOnceAndTheBatchGoesOn)
{
    TStepClock clock;
    TScriptedServer server({Ok("tiny")});
    // The settings path lies in a directory that is not there, so every save fails.
    SettingsFileName = Dir + "missing/Brisklet.ini";
    Manager->FormCreate();
    DestinationDirectory = Dest;
    for (int i = 0; i < 3; ++i)
        Manager->AddEntry("http://" + server.Address() + "/t" + std::to_string(i));
    Manager->btnBeginTransferClick();
    // Each round moves the clock a second, so the changes the batch makes can be saved again; the
    // loop stops after five rounds or when the batch ends.
    for (int step = 0; step < 5 && Manager->BatchRunning(); ++step) {
        RunEventLoopFor(30);
        clock.Now += 1000;
    }
    ASSERT_TRUE(WaitForBatchEnd());
    // At least two saves were attempted, yet the log holds the failure exactly once.
    EXPECT_GE(Manager->ListSaves(), 2);
    EXPECT_EQ(LogLinesStartingWith("Unable to write to " + SettingsFileName),
              std::vector<std::string>{"Unable to write to " + SettingsFileName +
                                       "; the list is saved again at its next change."});
    for (const std::string &status : Manager->StatusList())
        EXPECT_EQ(status.size(), 8u) << status;
}

// A save that takes long (a long list) is followed by a pause twenty times as long.
TEST(AutoSave, ASlowSaveWidensThePace)
{
    TStepClock clock;
    int saves = 0;
    TAutoSave autoSave(
        [&] {
            ++saves;
            // The save itself takes 200 ms of clock time, which sets the pause after it to 20 ×
            // 200 = 4000 ms.
            clock.Now += 200;
        },
        nullptr);
    autoSave.Changed();
    RunEventLoopFor(20);
    ASSERT_EQ(saves, 1);
    autoSave.Changed();
    // The save ended at 200 ms, so the next one is due at 200 + 4000 = 4200 ms. The clock now
    // stands at 4199 ms, and only the next millisecond lets the save run.
    clock.Now += 3999;
    RunEventLoopFor(30);
    EXPECT_EQ(saves, 1) << "four seconds after a save of 200 ms";
    clock.Now += 1;
    EXPECT_TRUE(WaitFor([&] { return saves == 2; }));
}
