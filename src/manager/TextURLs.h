#pragma once

#include <string>
#include <vector>

// The URLs a text holds, in their order, as a text dropped on the window or pasted into the list
// brings them: each begins where "http://", "https://" or "ftp://" begins (exact case, as typed
// URLs must) and ends before a blank, a line break, a control byte or one of the characters that
// enclose URLs in text ("<>\"'`"). Punctuation that ends a sentence after a URL (".,;:!?") is left
// out, and so is a closing bracket without its opening one inside the URL ("(see http://h/a)").
// The caller still judges each with IsValidURL.
std::vector<std::string> URLsInText(const std::string &text);
