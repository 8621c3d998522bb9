#include "settings/ProxyPort.h"

#include "util/Numbers.h"

std::optional<uint16_t> ProxyPortNumber(const std::string &text)
{
    if (text.empty())
        return 80;
    const std::optional<uint64_t> port = ParseDecimal(text, 65535);
    if (!port || *port == 0)
        return std::nullopt;
    return static_cast<uint16_t>(*port);
}

std::string ProxyPortError(const std::string &text)
{
    return "The proxy port \"" + text + "\" is not a number from 1 to 65535. Leave it empty for port 80.";
}
