#pragma once

#include <cstddef>
#include <string>

#include "util/Clock.h"

enum THttpEncoding
{
    encUUEncode = 0,
    encBase64 = 1,
    encMime = 2
};

// One line of encoded text without line end. Base64 (encBase64 and encMime alike) is RFC 2045's,
// padded with "=", never broken into lines. A uuencoded line starts with its length character;
// data longer than 45 bytes is the caller's to split into lines.
std::string EncodeLine(THttpEncoding encoding, const char *data, size_t count);
std::string EncodeStr(THttpEncoding encoding, const std::string &text);

// "Mon, 01 Jan 1900 00:00:00": the date as written in request headers, without zone name (the
// caller appends it) and without converting the value's zone.
std::string RFC1123_Date(TDateTime value);
