#pragma once

#include <string>

#include "util/Clock.h"

// What the version page says: "zox-" META fields of an HTML page. The page comes from a web
// server, so its reading is kept apart from the windows that show the result.
struct TVersionPageInfo
{
    std::string Name;    // zox-name: the program's file name
    std::string Version; // zox-version: the newest version, dotted like the current one
    std::string DateText;
    TDateTime Date = 0; // zox-date ("Sep 02, 1998"); 0 when it cannot be read
    std::string Author; // zox-author
    std::string URL;    // zox-url: the file to download
};

// Reads the page line by line. A line carries a field when "META HTTP-EQUIV" (this case) is
// followed at once by ="name", and further on by CONTENT="value"; names count only when they
// begin with "zox" in any case; one field a line at most.
TVersionPageInfo ParseVersionPage(const std::string &page);
// The date form of the page: a three-letter English month first, the day as the two characters
// before the first ",", the year as the last four characters. 0 when it does not fit.
TDateTime ParseVersionDate(const std::string &text);
// Versions are compared as texts, character by character (so "1.10" is not newer than "1.4").
bool IsNewerVersion(const std::string &pageVersion, const std::string &currentVersion);
