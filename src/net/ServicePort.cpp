#include "net/ServicePort.h"

#include "util/Numbers.h"

namespace {

struct TKnownService
{
    const char *Name;
    int Port;
};

// Known without the services database, so that a URL's default port works on any system.
constexpr TKnownService KnownServices[] = {
    {"ftp", 21},
    {"smtp", 25},
    {"http", 80},
    {"https", 443},
};

} // namespace

int PortOfService(const std::string &port, const std::function<int(const std::string &)> &lookup)
{
    if (const auto number = ParseDecimal(port, 65535))
        return static_cast<int>(*number);
    if (port.empty() || (port[0] >= '0' && port[0] <= '9'))
        return -1;
    for (const TKnownService &service : KnownServices) {
        if (port == service.Name)
            return service.Port;
    }
    return lookup ? lookup(port) : -1;
}
