#include "manager/RetryPolicy.h"

#include <algorithm>

#include "net/WSocket.h"

bool IsTransientFailure(TFailureKind kind, int code)
{
    switch (kind) {
    case fkSocketError:
        // A stalled or dropped connection; a refusal, a name that does not resolve and a TLS
        // failure (12001, certificates among them) come back the same way.
        return code == WSAETIMEDOUT || code == WSAECONNRESET || code == WSAECONNABORTED ||
               code == WSAENETRESET;
    case fkHttpStatus:
        return code == 408 || code == 429 || code == 500 || code == 502 || code == 503 || code == 504;
    case fkFtpReply:
        // Service closing, no data connection, transfer broken off, file busy, local error on
        // the server: all RFC 959 calls temporary.
        return code == 421 || code == 425 || code == 426 || code == 450 || code == 451;
    case fkClosedEarly:
        return true;
    case fkOther:
        return false;
    }
    return false;
}

int RetryDelaySeconds(int retry, std::optional<int64_t> retryAfter)
{
    if (retryAfter)
        return static_cast<int>(std::clamp<int64_t>(*retryAfter, 1, MaxRetryAfterSeconds));
    const int doublings = std::clamp(retry - 1, 0, 6);
    return std::min(1 << doublings, MaxBackoffSeconds);
}
