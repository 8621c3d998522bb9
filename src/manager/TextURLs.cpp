/*
 * Finds URLs by taking the earliest scheme from the current position and extending to the first
 * ending byte. Trailing punctuation and unmatched closing brackets are then trimmed. Scanning
 * resumes at the ending byte, so URLs never overlap.
 */
#include "manager/TextURLs.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

bool EndsURL(unsigned char c)
{
    return c <= ' ' || c == 127 ||
           std::string_view("<>\"'`").find(static_cast<char>(c)) != std::string_view::npos;
}

// A closing bracket belongs to the URL only when the URL opened it.
bool Unbalanced(const std::string &url, char close)
{
    const char open = close == ')' ? '(' : close == ']' ? '[' : '{';
    return std::count(url.begin(), url.end(), open) < std::count(url.begin(), url.end(), close);
}

} // namespace

std::vector<std::string> URLsInText(const std::string &text)
{
    static constexpr std::array<std::string_view, 3> schemes = {"http://", "https://", "ftp://"};
    std::vector<std::string> urls;
    size_t at = 0;
    while (at < text.size()) {
        size_t start = std::string::npos;
        for (std::string_view scheme : schemes)
            start = std::min(start, text.find(scheme, at));
        if (start == std::string::npos)
            break;
        size_t end = start;
        while (end < text.size() && !EndsURL(static_cast<unsigned char>(text[end])))
            ++end;
        std::string url = text.substr(start, end - start);
        for (;;) {
            const char last = url.back();
            if (std::string_view(".,;:!?").find(last) != std::string_view::npos ||
                (std::string_view(")]}").find(last) != std::string_view::npos && Unbalanced(url, last)))
                url.pop_back();
            else
                break;
        }
        urls.push_back(std::move(url));
        at = end;
    }
    return urls;
}
