#pragma once

#include <string>

#include <gtest/gtest.h>

// IPv6 on the loopback interface. A machine (or container) without it cannot run the IPv6 cases;
// they are skipped there, saying why, and never fail for it.

// Why ::1 cannot be used here, or empty when an AF_INET6 socket can be bound to it.
std::string IPv6LoopbackMissing();

#define SKIP_WITHOUT_IPV6()                                                                                  \
    do {                                                                                                     \
        if (const std::string missing = IPv6LoopbackMissing(); !missing.empty())                             \
            GTEST_SKIP() << "no IPv6 on this machine (" << missing << "): the IPv6 case cannot run here";    \
    } while (false)
