#pragma once

#include <string>
#include <vector>

#include "app/batch/BatchOptions.h"

// The options of brisklet-batch as one table: the parser reads it, --help is written from it. A new
// option is one row.

// What the parser knows while it reads the arguments.
struct TOptionState
{
    explicit TOptionState(TBatchOptions &options)
        : Options(options)
    {}

    TBatchOptions &Options;
    // "-" was given to --add once already.
    bool StandardInput = false;
    // The option that asked for the log ("--verbose", "--detailed", "--log-level"), or "".
    std::string LogOption;
    bool Quiet = false;
};

// Applies an option as typed (name) with its value ("" for a switch); returns the usage error, or
// "" when there is none.
using TApplyOption = std::string (*)(TOptionState &state, const std::string &name, const std::string &value);

struct TOptionSpec
{
    TOptionSpec(const char *longName, char shortName, const char *value, const char *help, TApplyOption apply,
                bool emptyValue = false)
        : Long(longName)
        , Short(shortName)
        , Value(value)
        , Help(help)
        , Apply(apply)
        , EmptyValue(emptyValue)
    {}

    const char *Long;  // "--dest"
    char Short;        // 'P', or 0 for none
    const char *Value; // the value's name in --help ("DIR"), or nullptr for a switch
    // What --help says of it, as one paragraph (--help wraps it).
    const char *Help;
    TApplyOption Apply;
    // The value may be empty ("--user-agent ''").
    bool EmptyValue;
};

// Every option, in the order --help lists them.
const std::vector<TOptionSpec> &BatchOptionTable();
