#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a response tells about the version of its document and about when to ask again: HTTP dates,
// entity tags, the validator a resumed request sends in If-Range, and Retry-After. Pure functions;
// where the present time matters the caller passes it in (seconds since 1970-01-01 00:00:00 UTC).

// The time an HTTP date stands for, in seconds since 1970-01-01 00:00:00 UTC. The three forms a
// recipient must accept (RFC 9110 section 5.6.7) are read:
//     Sun, 06 Nov 1994 08:49:37 GMT      the preferred form
//     Sunday, 06-Nov-94 08:49:37 GMT     the obsolete RFC 850 form
//     Sun Nov  6 08:49:37 1994           C's asctime() form
// Names of days and months compare without case, blanks around the date are allowed. A two-digit
// year is taken in now's century, or the one before when that would be more than 50 years ahead.
// Absent for anything else, a day the month does not have or a time past 23:59:60 included.
std::optional<int64_t> ParseHttpDate(const std::string &text, int64_t now);

// Seconds to wait before asking again, from a Retry-After value: a number of seconds, or an HTTP
// date (0 once it has passed). Absent when the value is neither.
std::optional<int64_t> RetryAfterSeconds(const std::string &value, int64_t now);

// An entity tag as RFC 9110 writes it: an optional "W/" (weak), then a quoted tag of visible
// characters other than the quote.
bool IsEntityTag(const std::string &value);
// A weak entity tag ("W/\"x\""): the server does not promise that two documents with that tag are
// the same byte for byte, so it cannot guard a resume.
bool IsWeakEntityTag(const std::string &value);

// What a resumed request sends as "If-Range: ", from the ETag and Last-Modified values an earlier
// answer gave for the document: the entity tag when it is a strong one, else the date when it
// reads as an HTTP date, else empty (the partial file cannot be checked against the server's).
std::string IfRangeValidator(const std::string &eTag, const std::string &lastModified);
