#include "util/Streams.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/SplicePipe.h"

namespace {
// One read(2) or write(2) moves at most this much; larger requests loop.
constexpr int64_t MaxChunk = int64_t{1} << 30;

std::string Quoted(const std::string &fileName)
{
    return "\"" + fileName + "\"";
}

std::string Reason(int error)
{
    return std::strerror(error);
}

int AccessFlags(uint32_t mode, bool create)
{
    if (create)
        return O_RDWR | O_CREAT;
    switch (mode & 0x3) {
    case fmOpenWrite:
        return O_WRONLY;
    case fmOpenReadWrite:
        return O_RDWR;
    default:
        return O_RDONLY;
    }
}

// The advisory lock that stands for the share mode; 0 for none.
int LockKind(uint32_t mode)
{
    switch (mode & 0xF0) {
    case fmShareDenyNone:
        return 0;
    case fmShareDenyWrite:
    case fmShareDenyRead:
        return LOCK_SH;
    default:
        return LOCK_EX;
    }
}

// ext4 treats a file truncated to empty as being rewritten in place and, when a handle on it is
// closed, pushes everything written since to the disk within that close(2): after a download of
// a gigabyte the closing call would hold the event loop for hundreds of milliseconds or more.
// Closing another handle on the file right after the truncation does that push while the file is
// still empty, which costs nothing. The flock stays: it belongs to fd's own open file.
void DropCloseFlush(int fd)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int other = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (other >= 0)
        ::close(other);
}
} // namespace

int64_t TStream::Size()
{
    const int64_t position = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

TFileStream::TFileStream(const std::string &fileName, uint32_t mode)
    : Name(fileName)
{
    const bool create = (mode & fmCreate) == fmCreate;
    const std::string failure =
        (create ? "Cannot create file " : "Cannot open file ") + Quoted(fileName) + ". ";
    if (!create && (mode & 0x3) == 0x3)
        throw EStreamError(failure + "Invalid file access mode");

    int flags = AccessFlags(mode, create) | O_CLOEXEC;
    if ((mode & fmNoFollow) != 0)
        flags |= O_NOFOLLOW;
    // No O_TRUNC here: a file held by another writer must not lose its contents before the lock
    // attempt below refuses the open.
    const auto openWith = [&](int extra) {
        int fd;
        do
            fd = ::open(fileName.c_str(), flags | extra, 0666);
        while (fd < 0 && errno == EINTR);
        return fd;
    };
    // A file that did not exist is made by this open: it is known to be new, empty and regular,
    // with nothing to look at or truncate.
    if (create) {
        Fd = openWith(O_EXCL);
        FileCreated = Fd >= 0;
    }
    if (Fd < 0 && (!create || errno == EEXIST))
        Fd = openWith(0);
    if (Fd < 0)
        throw EStreamError(failure + Reason(errno));

    struct stat info
    {};
    info.st_mode = S_IFREG;
    if (!FileCreated && ::fstat(Fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(Fd);
        throw EStreamError(failure + Reason(EISDIR));
    }
    if (const int lock = LockKind(mode); lock != 0 && ::flock(Fd, lock | LOCK_NB) != 0) {
        const int error = errno;
        ::close(Fd);
        if (error == EWOULDBLOCK)
            throw EStreamError(failure + "The file is in use by another process");
        throw EStreamError(failure + Reason(error));
    }
    // A new file is empty already; truncating it anyway would cost a stall when it is closed (see
    // DropCloseFlush).
    if (create && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (::ftruncate(Fd, 0) != 0) {
            const int error = errno;
            ::close(Fd);
            throw EStreamError(failure + Reason(error));
        }
        DropCloseFlush(Fd);
    }
}

TFileStream::~TFileStream()
{
    if (Fd >= 0)
        ::close(Fd);
}

int64_t TFileStream::Read(void *buffer, int64_t count)
{
    auto *out = static_cast<char *>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(Fd, out + done, static_cast<size_t>(std::min(count - done, MaxChunk)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EStreamError("Stream read error on " + Quoted(Name) + ". " + Reason(errno));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

int64_t TStream::ReceiveFrom(int, int64_t)
{
    errno = EOPNOTSUPP;
    return -1;
}

int64_t TFileStream::ReceiveFrom(int socket, int64_t maxLength)
{
    // One pipe serves every file of the thread: each move leaves it empty.
    thread_local TSplicePipe pipe;
    int error = 0;
    const int64_t taken = pipe.Move(socket, Fd, maxLength, error);
    if (error != 0)
        throw EStreamError("Stream write error on " + Quoted(Name) + ". " + Reason(error));
    return taken;
}

int64_t TFileStream::Write(const void *buffer, int64_t count)
{
    const auto *in = static_cast<const char *>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(Fd, in + done, static_cast<size_t>(std::min(count - done, MaxChunk)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EStreamError("Stream write error on " + Quoted(Name) + ". " + Reason(errno));
        }
        // write(2) reports a full device as a short count first; the next call names the reason.
        if (n == 0)
            throw EStreamError("Stream write error on " + Quoted(Name) + ". No bytes were written");
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t position = ::lseek(Fd, static_cast<off_t>(offset), whence);
    if (position < 0)
        throw EStreamError("Stream seek error on " + Quoted(Name) + ". " + Reason(errno));
    return position;
}

void TFileStream::SetSize(int64_t size)
{
    // The size a file has already is left alone: truncating an empty file to empty changes
    // nothing but would cost a stall when it is closed (see DropCloseFlush).
    struct stat info
    {};
    if (::fstat(Fd, &info) != 0 || info.st_size != size) {
        int result;
        do
            result = ::ftruncate(Fd, static_cast<off_t>(size));
        while (result != 0 && errno == EINTR);
        if (result != 0)
            throw EStreamError("Cannot set the size of file " + Quoted(Name) + ". " + Reason(errno));
        if (size == 0)
            DropCloseFlush(Fd);
    }
    if (Position() > size)
        Seek(0, soEnd);
}

int64_t TMemoryStream::Read(void *buffer, int64_t count)
{
    const auto size = static_cast<int64_t>(Data.size());
    if (count <= 0 || Pos >= size)
        return 0;
    const int64_t n = std::min(count, size - Pos);
    std::memcpy(buffer, Data.data() + Pos, static_cast<size_t>(n));
    Pos += n;
    return n;
}

int64_t TMemoryStream::Write(const void *buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    if (count > INT64_MAX - Pos)
        throw EStreamError("Stream write error. Out of memory");
    if (Pos + count > static_cast<int64_t>(Data.size()))
        SetSize(Pos + count);
    std::memcpy(Data.data() + Pos, buffer, static_cast<size_t>(count));
    Pos += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t base = origin == soBeginning ? 0
                         : origin == soCurrent ? Pos
                                               : static_cast<int64_t>(Data.size());
    if ((offset < 0 && base + offset < 0) || (offset > 0 && offset > INT64_MAX - base))
        throw EStreamError("Stream seek error. Invalid position");
    Pos = base + offset;
    return Pos;
}

void TMemoryStream::SetSize(int64_t size)
{
    if (size < 0)
        throw EStreamError("Stream size error. Invalid size");
    try {
        if (static_cast<uint64_t>(size) > Data.max_size())
            throw std::length_error("too large");
        Data.resize(static_cast<size_t>(size));
    } catch (const std::exception &) {
        throw EStreamError("Stream write error. Out of memory");
    }
    if (Pos > size)
        Pos = size;
}

void TMemoryStream::Clear()
{
    Data.clear();
    Pos = 0;
}
