#pragma once

#include <string>

// The text of the standard error box: the message, with a full stop appended when it ends in a
// character that sorts after the full stop (a letter or a digit, say).
std::string StandardErrorText(const std::string &message);
