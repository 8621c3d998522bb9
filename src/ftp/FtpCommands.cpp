#include "ftp/Ftpcli.h"

#include "ftp/FtpCodes.h"

// Single commands: each one FTP command, run as a request of its own or as a step of a high-level
// operation; the step table gives its verb, the replies that accept it and what they change.

TCustomFtpCli::TCustomFtpCli() = default;

TCustomFtpCli::~TCustomFtpCli() = default;

void TCustomFtpCli::UserAsync()
{
    if (UserName.empty())
        throw FtpException("UserName emtpy");
    RunCommand(ftpFctUser, ftpUserAsync, UserName);
}

void TCustomFtpCli::PassAsync()
{
    if (PassWord.empty())
        throw FtpException("Password emtpy");
    RunCommand(ftpFctPass, ftpPassAsync, PassWord);
}

void TCustomFtpCli::CwdAsync()
{
    if (HostDirName.empty())
        throw FtpException("HostDirName emtpy");
    RunCommand(ftpFctCwd, ftpCwdAsync, HostDirName);
}

void TCustomFtpCli::CDupAsync()
{
    RunCommand(ftpFctCDup, ftpCDupAsync);
}

void TCustomFtpCli::PwdAsync()
{
    RunCommand(ftpFctPwd, ftpPwdAsync);
}

void TCustomFtpCli::MkdAsync()
{
    RunCommand(ftpFctMkd, ftpMkdAsync, HostFileName);
}

void TCustomFtpCli::RmdAsync()
{
    RunCommand(ftpFctRmd, ftpRmdAsync, HostFileName);
}

void TCustomFtpCli::DeleAsync()
{
    RunCommand(ftpFctDele, ftpDeleAsync, HostFileName);
}

void TCustomFtpCli::RenFromAsync()
{
    RunCommand(ftpFctRenFrom, ftpRenFromAsync, HostFileName);
}

void TCustomFtpCli::RenToAsync()
{
    RunCommand(ftpFctRenTo, ftpRenToAsync, LocalFileName);
}

void TCustomFtpCli::SizeAsync()
{
    RunCommand(ftpFctSize, ftpSizeAsync, HostFileName);
}

void TCustomFtpCli::SystAsync()
{
    RunCommand(ftpFctSyst, ftpSystAsync);
}

void TCustomFtpCli::TypeSetAsync()
{
    RunCommand(ftpFctTypeSet, ftpTypeSetAsync, std::string(1, TransferType));
}

void TCustomFtpCli::TypeBinaryAsync()
{
    SetBinary(true);
    TypeSetAsync();
}

void TCustomFtpCli::TypeAsciiAsync()
{
    SetBinary(false);
    TypeSetAsync();
}

void TCustomFtpCli::QuoteAsync()
{
    RunCommand(ftpFctQuote, ftpQuoteAsync, LocalFileName);
}
