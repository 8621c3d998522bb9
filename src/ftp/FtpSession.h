#pragma once

#include <optional>
#include <string>

// What an open control connection is logged in as and where it stands, so that a later request
// to the same server can run on it without logging in again. It starts empty with each connection.
struct TFtpSession
{
    bool LoggedIn = false;
    std::string Host;
    std::string Port;
    std::string User;
    std::string Password;
    bool Passive = false;
    // Where the last accepted CWD took the connection: empty for the directory the login started
    // in; unset once nobody knows (after CDUP).
    std::optional<std::string> Directory = std::string();
    // The TYPE last accepted ('I' or 'A'); 0 before the first.
    char Type = 0;

    void LogIn(const std::string &host, const std::string &port, const std::string &user,
               const std::string &password, bool passive);
    bool IsIn(const std::string &dir) const { return Directory && *Directory == dir; }
    // Logged in with exactly these, and able to reach `dir`: an absolute directory from anywhere,
    // a relative one (or none) only from the login directory, since where a relative path leads
    // depends on the way there.
    bool Serves(const std::string &host, const std::string &port, const std::string &user,
                const std::string &password, bool passive, const std::string &dir) const;
};
