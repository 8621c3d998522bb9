#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include <QTemporaryDir>

#include "settings/SettingsLock.h"
#include "support/Files.h"

TEST(SettingsLock, SecondHolderIsRefusedAndNamesTheFirstUntilItLetsGo)
{
    QTemporaryDir dir;
    const std::string ini = dir.path().toStdString() + "/Brisklet.ini";
    auto first = std::make_unique<TSettingsLock>(ini);
    ASSERT_TRUE(first->Acquire());
    EXPECT_EQ(first->LockFileName(), ini + ".lock");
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
    WriteFile(ini + ".lock", "");
    TSettingsLock second(ini);
    EXPECT_FALSE(second.Acquire());
    EXPECT_EQ(second.InUseMessage(), "Brisklet.ini is in use by another Brisklet");
}
