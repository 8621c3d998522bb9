#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Directory listings read into entries: MLSD's facts (RFC 3659) and LIST's text in the two forms
// servers commonly send, the Unix "ls -l" and the DOS one. Names come from the server, so each
// entry carries, besides the name to ask the server for, a name safe to give a local file.

enum class TFtpEntryType : uint8_t
{
    File,
    Directory,
    // A symbolic link on the server, reported as one and never followed.
    Link,
    // Anything else (a device, a socket, a type MLSD names that is none of the above).
    Other,
};

struct TFtpListEntry
{
    // The name as the server gave it, for the commands that fetch it.
    std::string Name;
    // The same name as a local file may carry it: every control character, C1 control,
    // bidirectional formatting character and byte that is not UTF-8 replaced by "_".
    std::string LocalName;
    TFtpEntryType Type = TFtpEntryType::Other;
    // Absent when the listing does not give it.
    std::optional<int64_t> Size;
    // Seconds since 1970: MLSD's modify fact is UTC; a LIST time is the server's clock, read as UTC.
    std::optional<int64_t> Modified;
    // A link's target as LIST shows it ("name -> target") or MLSD names it; never followed.
    std::string LinkTarget;
};

struct TFtpListing
{
    std::vector<TFtpListEntry> Entries;
    // Lines that name no usable entry: unreadable ones, and names that cannot be used safely
    // (empty, with "/" in them, or with a byte that cannot go into a command: CR, LF, NUL).
    int Refused = 0;
};

enum class TFtpListFormat : uint8_t
{
    Mlsd,
    List,
};

// The whole listing, line by line (CR LF or a bare LF). "." and ".." are left out, as are MLSD's
// entries for the directory itself and its parent and LIST's "total" line. `now` (seconds since
// 1970) places the Unix form's dates that name no year: in the year that puts them no more than a
// day after now.
TFtpListing ParseFtpListing(std::string_view text, TFtpListFormat format, int64_t now);

// The name as a local file may carry it (see TFtpListEntry::LocalName); empty for a name no local
// file may carry: empty, ".", "..", or with "/" in it.
std::string SafeLocalName(std::string_view name);
