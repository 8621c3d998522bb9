#include "util/SplicePipe.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The pipe's room, 256 slots: a socket's bytes take a slot per buffer they arrived in, and a
// move of 256 KiB in segments of 1,448 bytes needs 182 of them (the default pipe has 16). It is
// also what an unprivileged process may ask for by default.
constexpr int PipeSize = 1 << 20;
// The buffer of a move or a delivery through memory.
constexpr int64_t BufferSize = 256 * 1024;
} // namespace

int WriteAll(int fd, const char *data, int64_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        data += n;
        count -= n;
    }
    return 0;
}

TSplicePipe::~TSplicePipe()
{
    if (ReadEnd >= 0)
        ::close(ReadEnd);
    if (WriteEnd >= 0)
        ::close(WriteEnd);
}

bool TSplicePipe::Open()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    ReadEnd = ends[0];
    WriteEnd = ends[1];
    // The default room is kept when the system refuses more (its pipe-max-size).
    ::fcntl(WriteEnd, F_SETPIPE_SZ, PipeSize);
    return true;
}

int64_t TSplicePipe::Take(int socket, int64_t maxLength)
{
    if (ReadEnd < 0 && !Open())
        return Unsupported;
    ssize_t taken;
    do
        taken = ::splice(socket, nullptr, WriteEnd, nullptr, static_cast<size_t>(maxLength),
                         SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    while (taken < 0 && errno == EINTR);
    if (taken < 0 && (errno == EINVAL || errno == ENOSYS))
        return Unsupported;
    return taken;
}

int TSplicePipe::Deliver(int file, int64_t count)
{
    while (count > 0) {
        const ssize_t put =
            ::splice(ReadEnd, nullptr, file, nullptr, static_cast<size_t>(count), SPLICE_F_MOVE);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        count -= put;
    }
    if (count > 0)
        Buffer.resize(static_cast<size_t>(BufferSize));
    int error = 0;
    while (count > 0) {
        const ssize_t got = ::read(ReadEnd, Buffer.data(), static_cast<size_t>(std::min(count, BufferSize)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return error != 0 ? error : EIO;
        // After a failure the rest is read only to leave the pipe empty for the next document.
        if (error == 0)
            error = WriteAll(file, Buffer.data(), got);
        count -= got;
    }
    return error;
}

int64_t TSplicePipe::Move(int socket, int file, int64_t maxLength, int &fileError)
{
    fileError = 0;
    int64_t taken = Take(socket, maxLength);
    if (taken > 0) {
        fileError = Deliver(file, taken);
    } else if (taken == Unsupported) {
        Buffer.resize(static_cast<size_t>(BufferSize));
        do
            taken = ::recv(socket, Buffer.data(), static_cast<size_t>(std::min(maxLength, BufferSize)),
                           MSG_DONTWAIT);
        while (taken < 0 && errno == EINTR);
        if (taken > 0)
            fileError = WriteAll(file, Buffer.data(), taken);
    }
    return taken;
}
