/*
 * Saves a variable's prior value on construction and, on destruction, restores it, or unsets it
 * when there was none.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets an environment variable for one scope.
struct TScopedEnv
{
    TScopedEnv(const char *name, const std::string &value)
        : Name(name)
    {
        // An empty value still counts as set and comes back empty; only a missing variable is
        // unset again.
        if (const char *old = std::getenv(name))
            Old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv()
    {
        if (Old)
            ::setenv(Name, Old->c_str(), 1);
        else
            ::unsetenv(Name);
    }
    TScopedEnv(const TScopedEnv &) = delete;
    TScopedEnv &operator=(const TScopedEnv &) = delete;

    const char *Name;
    std::optional<std::string> Old;
};
