#include <gtest/gtest.h>

#include "manager/RetryPolicy.h"

TEST(RetryPolicy, OnlyFailuresThatMayPassAreRetried)
{
    const struct
    {
        TFailureKind Kind;
        int Code;
        bool Transient;
    } cases[] = {
        {fkSocketError, 10060, true},  // timed out
        {fkSocketError, 10054, true},  // reset by the peer
        {fkSocketError, 10053, true},  // aborted on the way
        {fkSocketError, 10052, true},  // dropped by the network
        {fkSocketError, 10061, false}, // refused
        {fkSocketError, 11001, false}, // no such host
        {fkSocketError, 11002, false}, // the resolver failed
        {fkSocketError, 12001, false}, // TLS: a certificate not trusted, expired, for another name
        {fkSocketError, 10065, false}, // host unreachable
        {fkHttpStatus, 408, true},     {fkHttpStatus, 429, true},
        {fkHttpStatus, 500, true},     {fkHttpStatus, 502, true},
        {fkHttpStatus, 503, true},     {fkHttpStatus, 504, true},
        {fkHttpStatus, 400, false},    {fkHttpStatus, 401, false},
        {fkHttpStatus, 403, false},    {fkHttpStatus, 404, false},
        {fkHttpStatus, 410, false},    {fkHttpStatus, 416, false},
        {fkHttpStatus, 501, false},    {fkHttpStatus, 505, false},
        {fkHttpStatus, 302, false},    {fkFtpReply, 421, true},
        {fkFtpReply, 425, true},       {fkFtpReply, 426, true},
        {fkFtpReply, 450, true},       {fkFtpReply, 451, true},
        {fkFtpReply, 452, false}, // no room on the server
        {fkFtpReply, 530, false}, // login refused
        {fkFtpReply, 550, false}, // no such file, or this side's file error
        {fkFtpReply, 500, false},      {fkClosedEarly, 0, true},
        {fkOther, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsTransientFailure(c.Kind, c.Code), c.Transient) << c.Kind << " " << c.Code;
}

TEST(RetryPolicy, WaitsDoubleUpToAMinuteAndFollowTheServerUpToTenMinutes)
{
    const int backoff[] = {1, 2, 4, 8, 16, 32, 60, 60, 60};
    for (int retry = 1; retry <= 9; ++retry)
        EXPECT_EQ(RetryDelaySeconds(retry, std::nullopt), backoff[retry - 1]) << retry;
    EXPECT_EQ(RetryDelaySeconds(1000, std::nullopt), 60);
    EXPECT_EQ(RetryDelaySeconds(1, 2), 2);
    EXPECT_EQ(RetryDelaySeconds(5, 2), 2) << "the server's wait counts, not the backoff";
    EXPECT_EQ(RetryDelaySeconds(1, 0), 1) << "a date already past still waits a second";
    EXPECT_EQ(RetryDelaySeconds(1, 600), 600);
    EXPECT_EQ(RetryDelaySeconds(1, 86400), 600);
}
