/*
 * Checks ProxyPortNumber. Empty text means port 80, and only plain digits from 1 to 65535 give a
 * port; zero, overflow, signs, spaces and letters give no value.
 */
#include <gtest/gtest.h>

#include "settings/ProxyPort.h"

TEST(ProxyPort, EmptyOrAWholePortNumber)
{
    const std::pair<const char *, std::optional<uint16_t>> cases[] = {
        {"", 80},
        {"8080", 8080},
        {"1", 1},
        {"65535", 65535},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"99999999999", std::nullopt},
        {"80abc", std::nullopt},
        {"-1", std::nullopt},
        {" 80", std::nullopt},
        {"http", std::nullopt},
    };
    for (const auto &[text, port] : cases)
        EXPECT_EQ(ProxyPortNumber(text), port) << '"' << text << '"';
}
