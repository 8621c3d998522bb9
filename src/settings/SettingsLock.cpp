#include "settings/SettingsLock.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "util/Numbers.h"

namespace {

long ReadHolder(int fd)
{
    char buffer[32];
    const ssize_t count = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (count <= 0)
        return 0;
    std::string text(buffer, static_cast<size_t>(count));
    // The first line: a holder writing its id over a longer one cuts the rest a moment later.
    text.erase(std::min(text.find('\n'), text.size()));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    const auto pid = ParseDecimal(text, 0x7FFFFFFF);
    return pid ? static_cast<long>(*pid) : 0;
}

} // namespace

TSettingsLock::TSettingsLock(const std::string &settingsFileName)
    : SettingsName(settingsFileName)
    , Name(settingsFileName + ".lock")
{}

TSettingsLock::~TSettingsLock()
{
    // Closing drops the lock; the file stays, since removing it would race with a process that
    // has just opened it.
    if (Fd >= 0)
        ::close(Fd);
}

bool TSettingsLock::Acquire(bool create)
{
    if (Fd >= 0)
        return true;
    int fd;
    do
        fd = ::open(Name.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd < 0 && errno == EINTR);
    // A lock file of another user can still be locked through a descriptor for reading.
    if (fd < 0 && errno == EACCES)
        fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        Holder = ReadHolder(fd);
        ::close(fd);
        return false;
    }
    Fd = fd;
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    // The id only helps a second process name this one; failing to write it changes nothing. It
    // is written over the last holder's before the file is cut to its length: emptying the file
    // first would free its block, which a file system that discards freed blocks makes a wait
    // of milliseconds at every start.
    if (::pwrite(Fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size())) {
        [[maybe_unused]] const int cut = ::ftruncate(Fd, static_cast<off_t>(pid.size()));
    }
    return true;
}

std::string TSettingsLock::InUseMessage() const
{
    std::string text = SettingsName.substr(SettingsName.rfind('/') + 1) + " is in use by another Brisklet";
    if (Holder > 0)
        text += " (pid " + std::to_string(Holder) + ")";
    return text;
}
