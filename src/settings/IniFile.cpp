#include "settings/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "util/AtomicFile.h"
#include "util/Exception.h"
#include "util/Numbers.h"
#include "util/Stringroutines.h"

struct TIniFile::TSection
{
    // The header line as it stands in the file, and the name it gives.
    std::string Header;
    std::string Name;
    struct TLine
    {
        bool IsKey = false;
        // For a key line: the text before the first "=" as written, and the value after it.
        // Any other line: Text holds the whole line.
        std::string Text;
        std::string Value;
    };
    std::vector<TLine> Lines;
    // Lower-cased trimmed key -> index of its first line.
    std::unordered_map<std::string, size_t> KeyIndex;
};

namespace {
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string NameKey(const std::string &name)
{
    return LowerCase(Trim(name));
}

// A line break inside a value would start a new line of the file on reading it back.
std::string OneLine(std::string s)
{
    for (char &c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

bool IsBlankLine(const std::string &s)
{
    for (char c : s)
        if (!IsBlank(c))
            return false;
    return true;
}

// The name between "[" and the first "]" when the line is a section header.
bool ParseHeader(const std::string &line, std::string &name)
{
    size_t b = 0;
    while (b < line.size() && IsBlank(line[b]))
        ++b;
    if (b >= line.size() || line[b] != '[')
        return false;
    const size_t e = line.find(']', b + 1);
    if (e == std::string::npos)
        return false;
    name = Trim(line.substr(b + 1, e - b - 1));
    return true;
}

// A decimal number, or "0x" and up to eight hexadecimal digits giving the 32 bits themselves (so
// 0xFFFFFFFF is -1); either may have a sign and blanks around it.
bool ParseInt32(const std::string &text, int32_t &result)
{
    const std::string trimmed = Trim(text);
    std::string_view s = trimmed;
    const bool negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
        s.remove_prefix(1);
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        uint32_t bits = 0;
        const auto [stop, error] = std::from_chars(s.data(), s.data() + s.size(), bits, 16);
        if (error != std::errc() || stop != s.data() + s.size() || s.size() > 8)
            return false;
        result = static_cast<int32_t>(negative ? 0u - bits : bits);
        return true;
    }
    const std::optional<uint64_t> magnitude = ParseDecimal(s, uint64_t{INT32_MAX} + (negative ? 1 : 0));
    if (!magnitude)
        return false;
    result =
        static_cast<int32_t>(negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude));
    return true;
}

// The whole file; false when it exists but cannot be read. A missing file reads as empty.
bool ReadWholeFile(const std::string &path, std::string &text)
{
    text.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}
} // namespace

TIniFile::TIniFile(std::string fileName)
    : Name(std::move(fileName))
{
    if (Name.empty())
        return;
    std::string text;
    if (!ReadWholeFile(Name, text))
        throw Exception("Unable to read " + Name);
    Parse(text);
}

TIniFile::~TIniFile() = default;

std::unique_ptr<TIniFile> TIniFile::FromText(const std::string &text)
{
    auto ini = std::make_unique<TIniFile>(std::string());
    ini->Parse(text);
    return ini;
}

void TIniFile::Parse(const std::string &text)
{
    // Every byte order mark at the start goes (editors that prepend one without looking leave
    // several): a mark kept as text of the first line would be taken for the mark on the next
    // reading, and the file would change at every save.
    size_t pos = 0;
    while (text.compare(pos, 3, "\xEF\xBB\xBF") == 0)
        pos += 3;
    TSection *current = nullptr;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        size_t lineEnd = end;
        while (lineEnd > pos && text[lineEnd - 1] == '\r')
            --lineEnd;
        std::string line = text.substr(pos, lineEnd - pos);
        pos = end + 1;

        std::string name;
        if (ParseHeader(line, name)) {
            TSection *existing = Find(name);
            if (existing) {
                current = existing;
            } else {
                current = &FindOrAdd(name);
                current->Header = line;
            }
            continue;
        }
        if (!current) {
            Preamble.push_back(std::move(line));
            continue;
        }
        TSection::TLine entry;
        const size_t eq = line.find('=');
        const std::string lead = Trim(line.substr(0, eq == std::string::npos ? line.size() : eq));
        if (eq != std::string::npos && !lead.empty() && lead[0] != ';' && lead[0] != '#') {
            entry.IsKey = true;
            entry.Text = line.substr(0, eq);
            entry.Value = line.substr(eq + 1);
            current->KeyIndex.emplace(LowerCase(lead), current->Lines.size());
        } else {
            entry.Text = std::move(line);
        }
        current->Lines.push_back(std::move(entry));
    }
}

TIniFile::TSection *TIniFile::Find(const std::string &section) const
{
    const auto it = SectionIndex.find(NameKey(section));
    return it == SectionIndex.end() ? nullptr : it->second;
}

TIniFile::TSection &TIniFile::FindOrAdd(const std::string &section)
{
    if (TSection *s = Find(section))
        return *s;
    auto s = std::make_unique<TSection>();
    s->Name = OneLine(Trim(section));
    s->Header = "[" + s->Name + "]";
    TSection &ref = *s;
    Sections.push_back(std::move(s));
    SectionIndex.emplace(NameKey(ref.Name), &ref);
    return ref;
}

bool TIniFile::SectionExists(const std::string &section) const
{
    return Find(section) != nullptr;
}

bool TIniFile::ValueExists(const std::string &section, const std::string &key) const
{
    const TSection *s = Find(section);
    return s && s->KeyIndex.count(NameKey(key)) != 0;
}

std::string TIniFile::ReadString(const std::string &section, const std::string &key,
                                 const std::string &def) const
{
    const TSection *s = Find(section);
    if (!s)
        return def;
    const auto it = s->KeyIndex.find(NameKey(key));
    return it == s->KeyIndex.end() ? def : s->Lines[it->second].Value;
}

int32_t TIniFile::ReadInteger(const std::string &section, const std::string &key, int32_t def) const
{
    if (!ValueExists(section, key))
        return def;
    int32_t value;
    return ParseInt32(ReadString(section, key, std::string()), value) ? value : def;
}

bool TIniFile::ReadBool(const std::string &section, const std::string &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::string> TIniFile::ReadSection(const std::string &section) const
{
    std::vector<std::string> keys;
    if (const TSection *s = Find(section))
        for (const auto &line : s->Lines)
            if (line.IsKey)
                keys.push_back(Trim(line.Text));
    return keys;
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string &section) const
{
    std::vector<std::string> values;
    if (const TSection *s = Find(section)) {
        values.reserve(s->KeyIndex.size());
        for (const auto &line : s->Lines)
            if (line.IsKey)
                values.push_back(line.Value);
    }
    return values;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    std::vector<std::string> names;
    for (const auto &s : Sections)
        names.push_back(s->Name);
    return names;
}

void TIniFile::WriteString(const std::string &section, const std::string &key, const std::string &value)
{
    TSection &s = FindOrAdd(section);
    const std::string name = OneLine(Trim(key));
    const auto it = s.KeyIndex.find(LowerCase(name));
    if (it != s.KeyIndex.end()) {
        s.Lines[it->second].Value = OneLine(value);
        return;
    }
    // New keys go after the last line that is not blank, so that blank lines keep separating
    // this section from the next.
    size_t at = s.Lines.size();
    while (at > 0 && !s.Lines[at - 1].IsKey && IsBlankLine(s.Lines[at - 1].Text))
        --at;
    TSection::TLine line;
    line.IsKey = true;
    line.Text = name;
    line.Value = OneLine(value);
    s.Lines.insert(s.Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    s.KeyIndex.emplace(LowerCase(name), at);
}

void TIniFile::WriteInteger(const std::string &section, const std::string &key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string &section, const std::string &key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(const std::string &section)
{
    TSection *s = Find(section);
    if (!s)
        return;
    SectionIndex.erase(NameKey(section));
    for (auto it = Sections.begin(); it != Sections.end(); ++it)
        if (it->get() == s) {
            Sections.erase(it);
            break;
        }
}

std::string TIniFile::Text() const
{
    std::string text;
    for (const auto &line : Preamble)
        text.append(line).push_back('\n');
    for (const auto &s : Sections) {
        text.append(s->Header).push_back('\n');
        for (const auto &line : s->Lines) {
            text.append(line.Text);
            if (line.IsKey)
                text.append("=").append(line.Value);
            text.push_back('\n');
        }
    }
    return text;
}

void TIniFile::UpdateFile(TFileAccess access) const
{
    WriteFileAtomically(Name, Text(), access);
}
