/*
 * Checks ParseFtpListing, which turns listing text into entries and a count of refused lines, for
 * MLSD and for LIST in its Unix and DOS forms, and checks SafeLocalName. Each Case holds a
 * listing, the entries it must yield, each rendered by Describe as one compact string, and the
 * expected number of refused lines; Check parses it with the fixed Now and compares both. Describe
 * adds LocalName only when it differs from Name, so a bar in an expected string marks a name that
 * the parser rewrote for the local file system. The cases cover ordinary servers, hostile names
 * and very large input.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ftp/FtpListing.h"

// Directory listings as servers send them, and as hostile ones might: MLSD facts, the Unix and DOS
// forms of LIST, and the names that must never reach the local file system as they came.

namespace {

// 2024-06-15 12:00:00 UTC: the "now" that places the Unix form's dates without a year.
constexpr int64_t Now = 1718452800;

// "Type Name|LocalName Size Modified LinkTarget" for a compact comparison; -1 for absent numbers.
std::string Describe(const TFtpListEntry &entry)
{
    // Anything that is not a file, directory or link prints as other, such as a device line or an
    // MLSD entry without a type.
    const char *type = entry.Type == TFtpEntryType::File        ? "file"
                       : entry.Type == TFtpEntryType::Directory ? "dir"
                       : entry.Type == TFtpEntryType::Link      ? "link"
                                                                : "other";
    std::string text = std::string(type) + " " + entry.Name;
    if (entry.LocalName != entry.Name)
        text += "|" + entry.LocalName;
    // An absent size or time prints as -1, so an unknown value is not mistaken for a real zero
    // such as the size of empty.txt.
    text += " " + std::to_string(entry.Size.value_or(-1)) + " " + std::to_string(entry.Modified.value_or(-1));
    if (!entry.LinkTarget.empty())
        text += " -> " + entry.LinkTarget;
    return text;
}

std::vector<std::string> Described(const TFtpListing &listing)
{
    std::vector<std::string> lines;
    for (const TFtpListEntry &entry : listing.Entries)
        lines.push_back(Describe(entry));
    return lines;
}

struct Case
{
    const char *Name;
    std::string Listing;
    std::vector<std::string> Entries;
    // Refused counts rejected lines; the cdir and pdir entries, for instance, are dropped without
    // being counted.
    int Refused;
};

void Check(const Case &c, TFtpListFormat format)
{
    SCOPED_TRACE(c.Name);
    // Now matters only for Unix lines that give a time instead of a year.
    const TFtpListing listing = ParseFtpListing(c.Listing, format, Now);
    EXPECT_EQ(Described(listing), c.Entries);
    EXPECT_EQ(listing.Refused, c.Refused);
}

} // namespace

TEST(FtpListing, MlsdFacts)
{
    // Fact names match in any case, the name starts after the first blank that follows the facts,
    // so the blanks and semicolons inside it survive, and an unreadable fact is dropped while its
    // entry remains; a line with facts but no name is refused.
    const Case cases[] = {
        {"files, a directory, the directory itself and its parent",
         "type=cdir;modify=20240101000000; .\r\ntype=pdir; ..\r\n"
         "type=file;size=1234;modify=20240102030405;perm=r; a file.txt\r\n"
         "Type=DIR;Modify=20231231235959.123; sub\r\n",
         {"file a file.txt 1234 1704164645", "dir sub -1 1704067199"},
         0},
        {"facts in any order and case, unknown ones ignored, a bare LF",
         "UNIX.mode=0644;Size=7;TYPE=File;unique=801U1; x\n",
         {"file x 7 -1"},
         0},
        {"links as Unix servers name them",
         "type=OS.unix=slink:/etc/target; l1\r\ntype=OS.unix=symlink; l2\r\n",
         {"link l1 -1 -1 -> /etc/target", "link l2 -1 -1"},
         0},
        {"a name with blanks and semicolons, kept whole",
         "type=file;size=1;  two  spaces; and;\r\n",
         {"file  two  spaces; and; 1 -1"},
         0},
        {"no type: not known to be a file", "size=5; mystery\r\n", {"other mystery 5 -1"}, 0},
        {"unreadable facts are left out, not guessed",
         "type=file;size=12a;modify=2024; odd\r\n",
         {"file odd -1 -1"},
         0},
        {"a line without a name", "type=file;size=1;\r\n", {}, 1},
    };
    for (const Case &c : cases)
        Check(c, TFtpListFormat::Mlsd);
}

// A total line is skipped without being refused, a device shows the number after its comma as its
// size, and lines without a group column or with a mark after the mode are accepted; names keep
// their blanks, a leading one included.
TEST(FtpListing, UnixListForms)
{
    // Without a year the date is within the last half year: 12 June 2024, but 1 December 2023.
    const Case cases[] = {
        {"ls -l with total, files, a directory, a link, a device",
         "total 12\r\n"
         "-rw-r--r--    1 ftp      ftp          4096 Jun 12 09:30 report.pdf\r\n"
         "drwxr-xr-x    2 ftp      ftp          4096 Jan  5  2021 old\r\n"
         "lrwxrwxrwx    1 ftp      ftp            11 Dec  1 08:00 latest -> report.pdf\r\n"
         "crw-rw-rw-    1 root     root       1,   3 Jan  1  2020 null\r\n",
         {"file report.pdf 4096 1718184600", "dir old 4096 1609804800",
          "link latest 11 1701417600 -> report.pdf", "other null 3 1577836800"},
         0},
        {"no group column, ACL marks, names with blanks",
         "-rw-r--r--+ 1 owner 10 Mar  3  2022 a  b  \r\n-rw-r--r--. 1 u g 0 Feb 29 23:59  lead\r\n",
         {"file a  b   10 1646265600", "file  lead 0 1709251140"},
         0},
        {"dot entries are left out",
         "drwxr-xr-x 2 u g 4096 Jan  1  2020 .\r\ndrwxr-xr-x 2 u g 4096 Jan  1  2020 ..\r\n",
         {},
         0},
        {"garbage lines are refused", "hello world\r\n-rw-r--r-- 1 u g notasize Jan 1 2020 f\r\n", {}, 2},
    };
    for (const Case &c : cases)
        Check(c, TFtpListFormat::List);
}

TEST(FtpListing, DosListForm)
{
    // <DIR> marks a directory with no size, and the 12-hour clock with two- or four-digit years
    // gives seconds like the other forms; an hour of 25 refuses the line.
    const Case cases[] = {
        {"IIS with two- and four-digit years",
         "01-31-24  09:15PM       <DIR>          Reports 2024\r\n"
         "12-01-1999  12:05AM              12345 old.zip\r\n"
         "06-15-24  12:00PM                  0 empty.txt\r\n",
         {"dir Reports 2024 -1 1706735700", "file old.zip 12345 944006700", "file empty.txt 0 1718452800"},
         0},
        {"a broken time is refused", "01-31-24  25:15PM  12 x\r\n", {}, 1},
    };
    // The DOS lines are parsed in the List format like the Unix ones, so the parser tells the
    // forms apart by each line's shape.
    for (const Case &c : cases)
        Check(c, TFtpListFormat::List);
}

// What a hostile server may put in a name: nothing of it reaches the local file system as it came.
TEST(FtpListing, HostileNames)
{
    // Names with a slash, or that are . or .., give no entry. Other bad characters stay in Name so
    // the file can still be requested, while LocalName puts _ in place of each offending character
    // or broken byte; valid UTF-8 passes unchanged. A CR inside a name and an empty name are
    // refused.
    const Case mlsd[] = {
        {"a slash, a parent, the directory itself",
         "type=file; ../../etc/passwd\r\ntype=file; a/b\r\ntype=file; ..\r\n"
         "type=file; .\r\ntype=dir; /\r\n",
         {},
         3},
        {"control characters, C1 controls, bidirectional overrides and broken UTF-8 become _",
         "type=file; tab\there\r\ntype=file; esc\x1b[31mred\r\ntype=file; c1\xc2\x85x\r\n"
         "type=file; evil\xe2\x80\xaetxt.exe\r\ntype=file; raw\x9b\xff.bin\r\ntype=file; caf\xc3\xa9\r\n",
         {"file tab\there|tab_here -1 -1", "file esc\x1b[31mred|esc_[31mred -1 -1",
          "file c1\xc2\x85x|c1_x -1 -1", "file evil\xe2\x80\xaetxt.exe|evil_txt.exe -1 -1",
          "file raw\x9b\xff.bin|raw__.bin -1 -1", "file caf\xc3\xa9 -1 -1"},
         0},
        {"a CR inside a name cannot be asked for", "type=file; two\rlines\r\n", {}, 1},
        {"an empty name", "type=file; \r\n", {}, 1},
    };
    for (const Case &c : mlsd)
        Check(c, TFtpListFormat::Mlsd);
    // LIST refuses the same names, the link named .. included.
    const Case list[] = {
        {"LIST names with a slash or a parent",
         "-rw-r--r-- 1 u g 5 Jan  1  2020 ../up\r\n-rw-r--r-- 1 u g 5 Jan  1  2020 a/b\r\n"
         "lrwxrwxrwx 1 u g 5 Jan  1  2020 .. -> /etc\r\n",
         {},
         2},
    };
    for (const Case &c : list)
        Check(c, TFtpListFormat::List);
    // An empty result marks a name that may not be used locally.
    EXPECT_EQ(SafeLocalName("ok.txt"), "ok.txt");
    EXPECT_EQ(SafeLocalName("a/b"), "");
    EXPECT_EQ(SafeLocalName(".."), "");
}

// Sizes a server may send on purpose: one line of a megabyte, and a hundred thousand entries.
TEST(FtpListing, LongLinesAndManyEntries)
{
    // A name of one megabyte must come through whole in both formats.
    const std::string longName(1 << 20, 'n');
    for (const TFtpListFormat format : {TFtpListFormat::Mlsd, TFtpListFormat::List}) {
        const std::string line = format == TFtpListFormat::Mlsd
                                     ? "type=file;size=1; " + longName + "\r\n"
                                     : "-rw-r--r-- 1 u g 1 Jan  1  2020 " + longName + "\r\n";
        const TFtpListing one = ParseFtpListing(line, format, Now);
        ASSERT_EQ(one.Entries.size(), 1u);
        EXPECT_EQ(one.Entries[0].Name.size(), longName.size());
        // A line of blanks or of separators only is refused, however long.
        const std::string blanks(1 << 20, format == TFtpListFormat::Mlsd ? ';' : ' ');
        EXPECT_EQ(ParseFtpListing(blanks + "\r\n", format, Now).Refused, 1);
    }
    // A hundred thousand MLSD lines must all parse, the last keeping its name and size.
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "type=file;size=" + std::to_string(i) + "; f" + std::to_string(i) + "\r\n";
    const TFtpListing listing = ParseFtpListing(many, TFtpListFormat::Mlsd, Now);
    ASSERT_EQ(listing.Entries.size(), 100000u);
    EXPECT_EQ(listing.Entries[99999].Name, "f99999");
    EXPECT_EQ(listing.Entries[99999].Size, 99999);
}
