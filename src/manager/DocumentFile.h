#pragma once

#include <cstdint>

#include "util/Streams.h"

// The local file of an HTTP download. It remembers a write that failed (a full disk, a quota), so
// that a document this side could not store is told from one the server cut short: only the
// second is worth another attempt.
class TDocumentFile : public TFileStream
{
public:
    using TFileStream::TFileStream;

    int64_t Write(const void *buffer, int64_t count) override
    {
        return NotingFailure([&] { return TFileStream::Write(buffer, count); });
    }

    int64_t ReceiveFrom(int socket, int64_t maxLength) override
    {
        return NotingFailure([&] { return TFileStream::ReceiveFrom(socket, maxLength); });
    }

    bool WriteFailed = false;

private:
    template <typename TWrite>
    int64_t NotingFailure(TWrite write)
    {
        try {
            return write();
        } catch (...) {
            WriteFailed = true;
            throw;
        }
    }
};
