/*
 * Records a session's login and judges whether a later login and directory can run on it.
 */
#include "ftp/FtpSession.h"

void TFtpSession::LogIn(const TFtpLogin &login)
{
    LoggedIn = true;
    Login = login;
}

bool TFtpSession::Serves(const TFtpLogin &login, const std::string &dir) const
{
    if (!LoggedIn || !(Login == login))
        return false;
    if (IsIn(dir) || (!dir.empty() && dir[0] == '/'))
        return true;
    // A relative or empty directory is reachable only from the login directory.
    return Directory && Directory->empty();
}
