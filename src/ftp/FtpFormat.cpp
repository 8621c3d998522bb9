#include "ftp/FtpFormat.h"

#include <algorithm>
#include <cctype>

std::string FtpCommandForDisplay(const std::string &Cmd)
{
    // Matched without regard to case: a raw command typed in lower case carries a password too.
    if (Cmd.size() >= 5 && Cmd[4] == ' ' &&
        std::equal(Cmd.begin(), Cmd.begin() + 4, "PASS",
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }))
        return Cmd.substr(0, 5) + "********";
    return Cmd;
}

std::string FormatPortCommand(const std::string &localAddr, const std::string &peerAddr, int port)
{
    std::string host = peerAddr == "127.0.0.1" ? std::string("127.0.0.1") : localAddr;
    std::replace(host.begin(), host.end(), '.', ',');
    return "PORT " + host + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

std::string DataConnectionCommand(bool passive, bool epsvRefused, const std::string &localAddr,
                                  const std::string &peerAddr, int listenPort)
{
    const bool ipv6 = peerAddr.find(':') != std::string::npos;
    if (passive)
        return !epsvRefused ? "EPSV" : ipv6 ? "" : "PASV";
    // The server needs no interface name: it reaches this side from its own.
    if (ipv6)
        return "EPRT |2|" + localAddr.substr(0, localAddr.find('%')) + "|" + std::to_string(listenPort) + "|";
    return FormatPortCommand(localAddr, peerAddr, listenPort);
}

std::string FormatTransferStats(int64_t bytes, uint32_t ms)
{
    std::string text =
        std::to_string(bytes) + " bytes received/sent in " + std::to_string(ms / 1000) + " seconds";
    if (ms != 0) {
        // Small counts are scaled before dividing to keep their precision; larger ones divided first,
        // so the rate of 100 000 bytes in 3 s reads 33 000.
        const int64_t rate = bytes <= 32767 ? bytes * 1000 / ms : (bytes / ms) * 1000;
        text += " (" + std::to_string(rate) + " Bytes/sec)";
    }
    return text;
}

std::vector<std::string> SplitDataLines(std::string_view chunk)
{
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < chunk.size()) {
        const std::size_t brk = chunk.find_first_of("\r\n", i);
        const std::size_t end = brk == std::string_view::npos ? chunk.size() : brk;
        pieces.emplace_back(chunk.substr(i, end - i));
        i = chunk.find_first_not_of("\r\n", end);
        if (i == std::string_view::npos)
            break;
    }
    return pieces;
}

std::string LocalFileReason(const std::string &message, const std::string &fileName)
{
    const std::string named = "\"" + fileName + "\". ";
    const std::size_t at = message.find(named);
    if (at == std::string::npos || at + named.size() >= message.size())
        return message;
    return message.substr(at + named.size());
}
