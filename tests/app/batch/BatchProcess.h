#pragma once

#include "support/Files.h"
#include "support/VsftpdServer.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QProcess>
#include <QTemporaryDir>

// A temporary working directory for runs of the real brisklet-batch, as a user or a script would
// start it there: its own HOME (so the default download directory is inside it), no credentials
// and no proxy in the environment unless a case sets them.
class TBatchDir
{
public:
    TBatchDir();

    // "dir/" with a trailing slash.
    std::string Path() const;
    std::string File(const std::string &name) const { return Path() + name; }

    struct TRun
    {
        int ExitCode = -1;
        bool TimedOut = false;
        std::string Err;
        std::string Out;
    };

    // Runs brisklet-batch with args in the directory and waits for it (bounded; a run that does not
    // end is killed and reported as TimedOut). Standard input is empty, or input when given.
    TRun Run(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {},
             int timeoutMs = 20000, const std::optional<std::string> &input = std::nullopt) const;

    // Starts it without waiting, for cases that act on the running process.
    void Start(QProcess &process, const std::vector<std::string> &args) const;

    // The values of a section of Brisklet.ini, in file order ("" when the file or section is missing).
    std::vector<std::string> IniValues(const std::string &section) const;
    std::string IniValue(const std::string &section, const std::string &key) const;

    std::string Read(const std::string &name) const;
    void Write(const std::string &name, const std::string &bytes) const;
    bool Exists(const std::string &name) const;

private:
    QTemporaryDir Temp;
    QProcessEnvironment Environment() const;
};

// vsftpd runs without a chroot here, so an FTP URL names the file by its absolute path.
std::string FtpURL(const TVsftpdServer &ftp, const std::string &relativePath);
