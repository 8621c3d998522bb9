#include "ftp/FtpSession.h"

void TFtpSession::LogIn(const std::string &host, const std::string &port, const std::string &user,
                        const std::string &password, bool passive)
{
    LoggedIn = true;
    Host = host;
    Port = port;
    User = user;
    Password = password;
    Passive = passive;
}

bool TFtpSession::Serves(const std::string &host, const std::string &port, const std::string &user,
                         const std::string &password, bool passive, const std::string &dir) const
{
    if (!LoggedIn || Host != host || Port != port || User != user || Password != password ||
        Passive != passive)
        return false;
    if (IsIn(dir) || (!dir.empty() && dir[0] == '/'))
        return true;
    return Directory && Directory->empty();
}
