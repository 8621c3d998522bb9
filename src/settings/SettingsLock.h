#pragma once

#include <string>

// Keeps two Brisklet processes from working on one settings file at once: each would save its
// own list over the other's. An advisory flock on a lock file beside the settings file
// ("Brisklet.ini.lock") is held for the life of the object; the holder's process id is written
// into the file, so that a second process can name it. The system drops the lock when the process
// ends, however it ends, so a crash never leaves the file locked. The lock file is created readable
// by its owner only.
class TSettingsLock
{
public:
    explicit TSettingsLock(const std::string &settingsFileName);
    ~TSettingsLock();
    TSettingsLock(const TSettingsLock &) = delete;
    TSettingsLock &operator=(const TSettingsLock &) = delete;

    // Takes the lock without waiting. False only when another process (or another TSettingsLock)
    // holds it; a lock file that cannot be created (a read-only directory, where no save could
    // succeed either) does not stop the program and counts as taken. create false: a missing lock
    // file is not created (nobody holds it then) and the lock counts as taken, for a run that
    // leaves no file behind.
    bool Acquire(bool create = true);
    // "Brisklet.ini is in use by another Brisklet (pid N)" (the settings file's name), after
    // Acquire failed; without the "(pid N)" when the holder has not written its id yet.
    std::string InUseMessage() const;

    const std::string &LockFileName() const { return Name; }

private:
    std::string SettingsName;
    std::string Name;
    int Fd = -1;
    // The holder's process id as its lock file tells it; 0 when unknown.
    long Holder = 0;
};
