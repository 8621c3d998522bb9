#pragma once

#include <functional>
#include <string>

// The port number a socket's Port text stands for: decimal digits up to 65535, one of the service
// names the clients use ("ftp", "http", "https", "smtp"), or else what lookup answers for the name
// (the system's services database, which minimal systems lack). -1 when nothing applies.
int PortOfService(const std::string &port, const std::function<int(const std::string &)> &lookup);
