#pragma once

#include <string>

// The port number a socket's Port text stands for: decimal digits up to 65535, or one of the
// service names the clients use ("ftp", "ftps", "http", "https", "smtp"). -1 for anything else: the
// system's services database is not asked, as it may sit behind a network lookup.
int PortOfService(const std::string &port);
