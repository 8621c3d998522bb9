#pragma once

#include <cstdint>
#include <string>

// What the program has learned about an entry while it runs, beside its URL and status: kept in
// step with the list (moved, deleted and loaded with its entry), never saved, so a restart
// starts with none of it.
struct TEntryFacts
{
    // Tells the entry apart while the list changes under a request that concerns it (the size
    // probe's); unique for the program's run.
    uint64_t Id = 0;
    // Bytes of the whole document: learned ahead by the size probe, announced when its data began,
    // or counted once it was transferred; -1 while unknown.
    int64_t Size = -1;
    // The size probe has asked for it (whatever the answer was).
    bool SizeAsked = false;
    // Position in the document while the entry is in transfer; -1 otherwise.
    int64_t Bytes = -1;
    // Why its last transfer failed, as it may be shown; empty otherwise.
    std::string Reason;
    // The local file it was saved to (or found existing when skipped), once it has one.
    std::string LocalFile;
};
