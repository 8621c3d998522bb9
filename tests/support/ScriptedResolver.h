#pragma once

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/NameLookup.h"

// Name lookups answered from a table instead of the system's resolver, for as long as the object
// lives: names that resolve to ::1 only, to several addresses, or slowly, without a hosts file or
// a name server. Like the system's resolver it runs on the lookup's own thread, so a delay holds
// that thread, never the event loop. A name not in the table is not found (11001).
class TScriptedResolver
{
public:
    // Each name with its addresses, in the order the lookup gives them.
    using TNames = std::map<std::string, std::vector<std::string>>;

    explicit TScriptedResolver(TNames names, int delayMs = 0)
    {
        SetHostResolver([names = std::move(names), delayMs](const std::string &name) {
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            const auto found = names.find(name);
            if (found == names.end())
                return THostAddresses{11001, {}};
            return THostAddresses{0, found->second};
        });
    }
    ~TScriptedResolver() { SetHostResolver(nullptr); }
    TScriptedResolver(const TScriptedResolver &) = delete;
    TScriptedResolver &operator=(const TScriptedResolver &) = delete;
};
