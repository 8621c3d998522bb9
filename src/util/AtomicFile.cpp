/*
 * Replaces a file's contents in one step. The target is resolved through a symbolic link and its
 * permission bits are chosen. A unique temporary file beside it gets those bits, the text and an
 * fsync, and is then renamed over the target. The directory is synced last. Any failure up to the
 * rename removes the temporary file and throws.
 */
#include "util/AtomicFile.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/Exception.h"

namespace {
bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 would never advance, so it counts as a failure.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

mode_t NewFileMode(TFileAccess access)
{
    // umask can only be read by setting it, so it is set to 0 and then restored at once.
    const mode_t mask = umask(0);
    umask(mask);
    return (access == faAsBefore ? 0666 : 0600) & ~mask;
}
} // namespace

void WriteFileAtomically(const std::string &path, const std::string &text, TFileAccess access)
{
    const Exception failure("Unable to write to " + path);
    // Through a symbolic link the file it points at is replaced, not the link.
    std::string target = path;
    struct stat st
    {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = realpath(path.c_str(), nullptr)) {
            target = real;
            free(real);
        }
    }
    mode_t mode =
        stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : NewFileMode(access);
    // For example, an existing 0644 file becomes 0600.
    if (access == faOwnerOnly)
        mode &= ~static_cast<mode_t>(077);

    std::string temp = target + ".tmpXXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw failure;
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // close runs even when an earlier step failed, and its own error counts as well.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        throw failure;
    }
    // Make the rename itself durable; the new file is in place already, so a failure here is
    // not reported.
    const size_t slash = target.rfind('/');
    // For example, "log.txt" gives "." and "/log.txt" gives "/".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}
