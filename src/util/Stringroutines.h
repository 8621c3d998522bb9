#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/FontDesc.h"

// Shortens a URL to about limit characters for the entry list: the beginning and the last segment
// stay, whole directory segments in between become "...". The result can exceed the limit by one
// character, or stay longer when no directory segment can be dropped.
std::string ShortenURL(const std::string &text, int limit);

// Replaces every non-empty "key=value" line by its value (the text after the first "="), so a URL
// keeps any "=" of its own; a line without "=" is kept whole. Either is cut to 255 characters.
void StripKeyPrefixes(std::vector<std::string> &lines);

// Decimal text of n with "," between groups of three digits: -1234567 gives "-1,234,567".
std::string FormatThousands(int64_t n);

// The font in words, as the configuration dialog shows it: "Arial, Bold, Italic, 10 point."
std::string FontDescription(const TFontDesc &font);

// The text without the blanks and tabs around it.
std::string TrimBlanks(const std::string &text);

// ASCII lower case, whatever the locale; other bytes stay. Header names, schemes and ini keys
// compare without case.
std::string LowerCase(std::string text);

// Text from outside (a server's reply, a header, a URL, a file name) as it may be shown or logged:
// control bytes (below 32 except the tab, and 127) and the C1 controls U+0080 to U+009F in UTF-8
// become "\xNN" per byte, so that nothing can move a terminal's cursor, retitle or clear it, or
// break a log line in two. Applying it twice changes nothing more.
std::string EscapeControls(const std::string &text);
