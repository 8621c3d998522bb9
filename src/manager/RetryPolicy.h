#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Which failures of a download are worth another attempt. A failure that may pass by itself (the
// server was busy, the connection dropped or stalled) is retried; one that will come again the
// same way (a refused connection, a name that does not resolve, a missing document, a
// certificate that is not trusted, a local file that cannot be written) is not, and neither is
// anything the user decided (an abort, a declined prompt), which never reaches this test.

enum TFailureKind
{
    fkSocketError, // Code: the socket error number (10054, 10060, 10061, 11001, 12001 ...)
    fkHttpStatus,  // Code: the status the server answered with
    fkFtpReply,    // Code: the FTP reply code that ended the request
    fkClosedEarly, // the connection ended before the whole answer or document had come
    fkOther,       // anything else: a local file error, an answer this program cannot use
};

struct TFailure
{
    TFailureKind Kind = fkOther;
    int Code = 0;
    // What the log and the entry's outcome say about it.
    std::string Reason;
    // Seconds the server asked to wait (HTTP Retry-After), when it said.
    std::optional<int64_t> RetryAfter;
};

bool IsTransientFailure(TFailureKind kind, int code);

// The longest wait a server's Retry-After is followed for.
constexpr int64_t MaxRetryAfterSeconds = 600;
// The longest wait between two attempts without a Retry-After.
constexpr int MaxBackoffSeconds = 60;

// Seconds to wait before retry number retry (1 for the first): 1, 2, 4, ... up to 60; a server's
// Retry-After counts instead, up to 10 minutes, and at least 1 second.
int RetryDelaySeconds(int retry, std::optional<int64_t> retryAfter);
