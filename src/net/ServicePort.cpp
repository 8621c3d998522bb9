/*
 * Turns a port text into a number: decimal text up to 65535 first, then the fixed names in the
 * table, else -1.
 */
#include "net/ServicePort.h"

#include "util/Numbers.h"

namespace {

struct TKnownService
{
    const char *Name;
    int Port;
};

// The names the clients use, known without the services database.
constexpr TKnownService KnownServices[] = {
    {"ftp", 21}, {"smtp", 25}, {"http", 80}, {"https", 443}, {"ftps", 990},
};

} // namespace

int PortOfService(const std::string &port)
{
    if (const auto number = ParseDecimal(port, 65535))
        return static_cast<int>(*number);
    // Names match exactly, so "HTTP" gives -1.
    for (const TKnownService &service : KnownServices) {
        if (port == service.Name)
            return service.Port;
    }
    return -1;
}
