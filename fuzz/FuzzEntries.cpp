#include "FuzzEntries.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "ftp/FtpReply.h"
#include "http/HttpHeader.h"
#include "http/HttpProt.h"
#include "http/HttpUrl.h"
#include "manager/EntryURL.h"
#include "manager/ListFile.h"
#include "settings/IniFile.h"

namespace {

std::string Text(const uint8_t *data, size_t size)
{
    return size == 0 ? std::string() : std::string(reinterpret_cast<const char *>(data), size);
}

// Servers hand their bytes over in pieces of any size; the first input byte picks the piece size
// so that lines and headers split across receives are covered too.
size_t PieceSize(uint8_t selector)
{
    return selector == 0 ? SIZE_MAX : selector;
}

std::string CheckLocalName(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return "unusable local name \"" + name + "\"";
    if (name.find('/') != std::string::npos || HasControlChar(name))
        return "local name leaves the directory or holds control bytes: \"" + name + "\"";
    return {};
}

std::string FuzzURL(const uint8_t *data, size_t size)
{
    const std::string url = Text(data, size);
    std::string proto, user, pass, host, port, path;
    ParseURL(url, proto, user, pass, host, port, path);
    if (host.find('/') != std::string::npos || port.find('/') != std::string::npos)
        return "host or port holds a \"/\"";
    if (proto.size() + user.size() + pass.size() + host.size() + port.size() + path.size() > url.size() + 5)
        return "parts longer than the URL";
    CheckEntryURL(url);
    HttpAuthorizationHost(url);
    const TFtpHostPart part = SplitFtpHostPart(host);
    if (part.Host.find('@') != std::string::npos && !part.HasCredentials)
        return "credentials left in the host";
    // The password given before the host never shows; the path may repeat any text.
    const std::string masked = MaskURLPassword(url);
    const size_t scheme = masked.find("://");
    const std::string authority = scheme == std::string::npos
                                      ? std::string()
                                      : masked.substr(scheme + 3, masked.find('/', scheme + 3) - scheme - 3);
    if (pass.find_first_not_of('*') != std::string::npos &&
        authority.find(":" + pass + "@") != std::string::npos)
        return "password shown in \"" + masked + "\"";
    for (int count : {1, 2, -1, -2})
        Posn("/", url, count);
    return {};
}

std::string FuzzHttpHead(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    const size_t piece = PieceSize(data[0]);
    const bool viaProxy = (data[0] & 1) != 0;
    THttpTarget target;
    target.HostName = viaProxy ? "proxy.test" : "origin.test";
    target.ConnectPort = viaProxy ? "8080" : "80";
    target.TargetHost = "origin.test";
    target.Path = viaProxy ? "http://origin.test/dir/doc.htm" : "/dir/doc.htm";

    std::vector<char> buffer(HttpHeaderBufferSize);
    int length = 0;
    size_t at = 1;
    std::string line, name, value;
    while (at < size) {
        const int room = HttpHeaderBufferSize - 1 - length;
        if (room <= 0)
            return {};
        const size_t count = std::min({static_cast<size_t>(room), piece, size - at});
        std::memcpy(buffer.data() + length, data + at, count);
        length += static_cast<int>(count);
        at += count;
        while (length > 0) {
            if (!CutLine(buffer.data(), length, line)) {
                if (length >= HttpHeaderBufferSize - 1)
                    return {}; // the client fails the request: the line cannot fit
                break;
            }
            if (line.find('\n') != std::string::npos || line.size() >= HttpHeaderBufferSize)
                return "a cut line holds a line feed or is longer than the buffer";
            if (line.empty())
                return {};
            const THttpStatusLine status = ParseStatusLine(line);
            if (status.Valid && (status.Code < 0 || status.Code > 999))
                return "status code out of range";
            if (status.IsStatusLine || !SplitHeaderField(line, name, value))
                continue;
            if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
                return "header name not lower-cased";
            if (name == "content-length" && ParseContentLength(value) < 0)
                return "negative content length";
            if (name != "location")
                continue;
            THttpTarget next = target;
            if (!Relocate(next, viaProxy, value).empty())
                continue;
            if (HasControlChar(next.Path) || HasControlChar(next.HostName) ||
                HasControlChar(next.TargetHost) || HasControlChar(next.TargetPort))
                return "relocation target holds control bytes";
            const std::string origin = OriginText("http", next);
            // The scheme may come in any case.
            std::string start = next.Path.substr(0, 4);
            std::transform(start.begin(), start.end(), start.begin(),
                           [](char c) { return static_cast<char>(c | 0x20); });
            if (next.Path.compare(0, 1, "/") != 0 &&
                (start != "http" || next.Path.compare(4, origin.size() - 3, origin.substr(4) + "/") != 0))
                return "relocated request target \"" + next.Path + "\" is neither a path nor on " + origin;
            const std::string doc = DocNameFromPath(next.Path);
            if (doc.size() > 255)
                return "document name longer than 255";
            OtherOrigin(target, next);
            target = next;
        }
    }
    return {};
}

std::string FuzzFtpReply(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    const size_t piece = PieceSize(data[0]);
    TReplyCutter cutter;
    TReplyReader reader;
    const TAcceptedCodes any{};
    const TAcceptedCodes some{200, 213, 226, 250, 257, 331, 350};
    size_t at = 1;
    std::string line;
    while (at < size) {
        if (cutter.FreeLength() <= 0)
            return "no room left although the buffer was emptied";
        const size_t count = std::min({static_cast<size_t>(cutter.FreeLength()), piece, size - at});
        std::memcpy(cutter.FreeSpace(), data + at, count);
        cutter.Commit(static_cast<int>(count));
        at += count;
        while (cutter.NextLine(line)) {
            if (line.find("\r\n") != std::string::npos || line.size() > TReplyCutter::BufferSize - 3)
                return "a cut reply line holds CR LF or is too long";
            const TReplyNumber code = ParseReplyNumber(line);
            if (code.End > line.size())
                return "reply number ends past the line";
            if (!code.Malformed && (code.Value > INT32_MAX || code.Value < -INT64_C(2147483647)))
                return "reply code beyond its limit";
            if (reader.Take(line)) {
                const int32_t status = reader.Code();
                if (status < 100 || status > 999)
                    return "a reply judged with code " + std::to_string(status);
                if (status >= 500 && IsAcceptedCode(status, any))
                    return "a refusal accepted";
                IsAcceptedCode(status, some);
            }
            const TReplyNumber fileSize = ParseReplyNumber(line, code.End, INT64_MAX);
            if (fileSize.End > line.size() || fileSize.End < std::min(code.End, line.size()))
                return "second number outside the line";
            ParseQuotedText(line, code.End);
        }
        if (cutter.Overflowed())
            cutter.Clear();
    }
    return {};
}

std::string FuzzLocalName(const uint8_t *data, size_t size)
{
    const std::string url = Text(data, size);
    const std::string local = LocalNameOfURL(url);
    if (local.size() > 255)
        return "local name longer than a file name may be";
    if (std::string broken = CheckLocalName(local); !broken.empty())
        return broken;
    return CheckLocalName(SafeLocalName(url));
}

std::string FuzzListFile(const uint8_t *data, size_t size)
{
    const std::vector<std::string> lines = SplitListText(Text(data, size));
    std::string written;
    for (const std::string &line : lines) {
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            return "a list line holds a line break or NUL";
        CheckEntryURL(line);
        if (std::string broken = CheckLocalName(LocalNameOfURL(line)); !broken.empty())
            return broken;
        MaskURLPassword(line);
        written += line + "\r\n";
    }
    // What the program writes back as a list reads back as the same entries.
    if (SplitListText(written) != lines)
        return "a written list reads back differently";
    return {};
}

std::string FuzzIniFile(const uint8_t *data, size_t size)
{
    const std::unique_ptr<TIniFile> ini = TIniFile::FromText(Text(data, size));
    for (const std::string &section : ini->ReadSections()) {
        ini->ReadSectionValues(section);
        for (const std::string &key : ini->ReadSection(section)) {
            ini->ReadString(section, key, "");
            ini->ReadInteger(section, key, 7);
            ini->ReadBool(section, key, false);
        }
    }
    const std::string text = ini->Text();
    if (TIniFile::FromText(text)->Text() != text)
        return "the written file does not read back as itself";
    // A value the program stores reads back unchanged (line breaks aside, which cannot be stored).
    std::string value = Text(data, std::min<size_t>(size, 64));
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    ini->WriteString("Fuzz", "Value", value);
    const std::unique_ptr<TIniFile> reread = TIniFile::FromText(ini->Text());
    if (reread->ReadString("Fuzz", "Value", "<missing>") != value)
        return "a written value reads back as \"" + reread->ReadString("Fuzz", "Value", "<missing>") + "\"";
    return {};
}

} // namespace

const std::vector<TFuzzTarget> &FuzzTargets()
{
    static const std::vector<TFuzzTarget> targets{
        {"url", FuzzURL},
        {"http_head", FuzzHttpHead},
        {"ftp_reply", FuzzFtpReply},
        {"local_name", FuzzLocalName},
        {"list_file", FuzzListFile},
        {"ini_file", FuzzIniFile},
    };
    return targets;
}

TFuzzEntry FindFuzzEntry(const std::string &name)
{
    for (const TFuzzTarget &target : FuzzTargets()) {
        if (name == target.Name)
            return target.Entry;
    }
    return nullptr;
}
