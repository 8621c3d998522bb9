#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Texts the FTP client builds: commands, notes and the transfer statistics.

// The text shown for a command: a PASS command's password is replaced by a fixed mask, so that
// neither the password nor its length reaches a log.
std::string FtpCommandForDisplay(const std::string &Cmd);

// "PORT a,b,c,d,p1,p2" announcing `port` on the control connection's local address. When the server
// is 127.0.0.1 the loopback address is announced whatever the local address reads.
std::string FormatPortCommand(const std::string &localAddr, const std::string &peerAddr, int port);

// The command that prepares the next data connection: the one place that picks it for each mode
// and address family. Active: PORT for an IPv4 server, EPRT (RFC 2428) for an IPv6 one, announcing
// `listenPort` on this side's address. Passive: EPSV (RFC 2428); once the server has refused it,
// PASV, which only IPv4 has, so for an IPv6 server the answer is empty: nothing is left to ask.
std::string DataConnectionCommand(bool passive, bool epsvRefused, const std::string &localAddr,
                                  const std::string &peerAddr, int listenPort);

// "n bytes received/sent in s seconds (r Bytes/sec)"; the rate part only when ms is not 0.
std::string FormatTransferStats(int64_t bytes, uint32_t ms);

// A received data chunk cut into text lines for display: every run of CRs and LFs is one break;
// a chunk that begins with a break gives one empty piece first.
std::vector<std::string> SplitDataLines(std::string_view chunk);

// The system's reason in the message of a failed local file operation ("Stream write error on
// "path". No space left on device" gives "No space left on device"); the whole message when it
// names no reason after the file.
std::string LocalFileReason(const std::string &message, const std::string &fileName);
