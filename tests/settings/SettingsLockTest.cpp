/*
 * Checks TSettingsLock, which guards a settings file through a lock file with .lock appended to
 * its name and writes the holder's process id and a newline into it. A second lock on the same
 * file is refused while the first is held. Its InUseMessage names the file's base name and, when
 * the lock file holds an id, that pid. Once the first lock object is destroyed, the second can
 * take the lock.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <QFile>
#include <QTemporaryDir>

#include "settings/SettingsLock.h"
#include "support/Files.h"

TEST(SettingsLock, SecondHolderIsRefusedAndNamesTheFirstUntilItLetsGo)
{
    QTemporaryDir dir;
    const std::string ini = dir.path().toStdString() + "/Brisklet.ini";
    // Held by unique_ptr so reset() can destroy it mid-test and release the lock.
    auto first = std::make_unique<TSettingsLock>(ini);
    ASSERT_TRUE(first->Acquire());
    EXPECT_EQ(first->LockFileName(), ini + ".lock");
    // Both locks live in this process, so the pid reported is getpid().
    EXPECT_EQ(ReadFile(ini + ".lock"), std::to_string(getpid()) + "\n");

    TSettingsLock second(ini);
    EXPECT_FALSE(second.Acquire());
    EXPECT_EQ(second.InUseMessage(),
              "Brisklet.ini is in use by another Brisklet (pid " + std::to_string(getpid()) + ")");

    first.reset();
    EXPECT_TRUE(second.Acquire());
}

TEST(SettingsLock, ALongerIdLeftByAnEarlierHolderIsReplacedWhole)
{
    QTemporaryDir dir;
    const std::string ini = dir.path().toStdString() + "/Brisklet.ini";
    // The stale id is longer than any pid written next; if the file were overwritten without
    // truncation, its trailing digits would remain.
    WriteFile(ini + ".lock", "12345678901234567890\n");
    TSettingsLock lock(ini);
    ASSERT_TRUE(lock.Acquire());
    EXPECT_EQ(ReadFile(ini + ".lock"), std::to_string(getpid()) + "\n");
}

TEST(SettingsLock, HolderThatWroteNoIdIsStillRespected)
{
    QTemporaryDir dir;
    const std::string ini = dir.path().toStdString() + "/Brisklet.ini";
    TSettingsLock first(ini);
    ASSERT_TRUE(first.Acquire());
    // The file is emptied while the lock stays held, so the refusal still comes, and only the pid
    // is left out of the message.
    WriteFile(ini + ".lock", "");
    TSettingsLock second(ini);
    EXPECT_FALSE(second.Acquire());
    EXPECT_EQ(second.InUseMessage(), "Brisklet.ini is in use by another Brisklet");
}

// The lock file is its owner's alone; a lock taken without creating one leaves no file behind but
// still respects a holder.
TEST(SettingsLock, LockFileIsTheOwnersAndCanBeLeftUnmade)
{
    QTemporaryDir dir;
    const std::string ini = dir.path().toStdString() + "/mine.ini";
    {
        TSettingsLock withoutFile(ini);
        // Acquire(false) takes the lock without creating the lock file.
        EXPECT_TRUE(withoutFile.Acquire(false));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(ini + ".lock")));
    }
    TSettingsLock first(ini);
    ASSERT_TRUE(first.Acquire());
    struct stat st
    {};
    ASSERT_EQ(stat((ini + ".lock").c_str(), &st), 0);
    // A created lock file has owner read and write only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    TSettingsLock second(ini);
    // Even without making the file, a second lock sees the first holder and reads its pid.
    EXPECT_FALSE(second.Acquire(false));
    EXPECT_EQ(second.InUseMessage(),
              "mine.ini is in use by another Brisklet (pid " + std::to_string(getpid()) + ")");
}
