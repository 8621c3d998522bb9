#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/AtomicFile.h"

// The program's ini-file service: "[Section]" lines, each followed by "key=value" lines.
//
// The whole file is held in memory in file order and written back as a whole by UpdateFile, so
// lines the program does not know (other sections, other keys, comments, blank lines) survive a
// save. Section and key names compare without regard to ASCII case, as ini files are used to.
// A value is the exact text after the first "=" of its line (no trimming, no quotes), so every
// value written reads back unchanged, whatever its length. Line breaks cannot be stored in a
// line-based file: in a written value they become blanks, so that no value can ever add lines.
//
// Reading tolerates CR LF and LF line ends, a UTF-8 byte order mark, blank lines, lines of any
// length and binary garbage. Lines before the first section header and lines inside a section
// that are not key=value lines are kept as they are. A section header that repeats an earlier
// one continues that section: its lines are moved behind the first one's at the next save.
// Lookups are indexed, so a section of 100,000 keys reads and writes in linear time.
class TIniFile
{
public:
    // Reads the file. A missing file is an empty one; a file that exists but cannot be read
    // raises Exception "Unable to read " + fileName.
    explicit TIniFile(std::string fileName);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    // An ini text held in memory only (FileName empty).
    static std::unique_ptr<TIniFile> FromText(const std::string &text);

    const std::string &FileName() const { return Name; }

    bool SectionExists(const std::string &section) const;
    bool ValueExists(const std::string &section, const std::string &key) const;
    // The value of the first line with this key, or def when there is none.
    std::string ReadString(const std::string &section, const std::string &key, const std::string &def) const;
    // Decimal, or hexadecimal after "0x"/"0X", with an optional sign and blanks around; a value
    // that is not such a number, or does not fit 32 bits, gives def. Hexadecimal of 8 digits
    // wraps as a 32-bit pattern ("0xFFFFFFFF" is -1).
    int32_t ReadInteger(const std::string &section, const std::string &key, int32_t def) const;
    // On when the integer value is not 0.
    bool ReadBool(const std::string &section, const std::string &key, bool def) const;
    // Key names of the section, in file order.
    std::vector<std::string> ReadSection(const std::string &section) const;
    // Values of every key line of the section, in file order (an empty value gives "").
    std::vector<std::string> ReadSectionValues(const std::string &section) const;
    // Section names in file order.
    std::vector<std::string> ReadSections() const;

    // Replaces the value in place when the key exists, otherwise adds the key at the end of its
    // section (before the section's trailing blank lines); a new section goes at the end.
    void WriteString(const std::string &section, const std::string &key, const std::string &value);
    void WriteInteger(const std::string &section, const std::string &key, int32_t value);
    // "1" or "0".
    void WriteBool(const std::string &section, const std::string &key, bool value);
    // Removes the section with every line in it.
    void EraseSection(const std::string &section);

    // The whole file as it would be written (lines ended by LF).
    std::string Text() const;
    // Replaces the file atomically by Text(): a temporary file in the same directory, flushed to
    // disk, renamed over the old one. Raises Exception "Unable to write to " + FileName() on any
    // failure, leaving the old file untouched. access says who may read the file (see AtomicFile.h).
    void UpdateFile(TFileAccess access = faAsBefore) const;

private:
    struct TSection;

    void Parse(const std::string &text);
    TSection *Find(const std::string &section) const;
    TSection &FindOrAdd(const std::string &section);

    std::string Name;
    // Lines before the first section header.
    std::vector<std::string> Preamble;
    std::vector<std::unique_ptr<TSection>> Sections;
    std::unordered_map<std::string, TSection *> SectionIndex;
};
