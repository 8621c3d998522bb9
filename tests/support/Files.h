#pragma once

#include <cstdint>
#include <string>

#include <sys/resource.h>

// The whole of a file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string &path);
// Replaces a file's contents with bytes.
void WriteFile(const std::string &path, const std::string &bytes);
// Hex SHA-256 of bytes: a mismatch between large contents prints briefly.
std::string Sha256(const std::string &bytes);
// Hex SHA-256 of a file's contents, read in pieces; empty when it cannot be read.
std::string FileSha256(const std::string &path);
// Writes size pseudo-random bytes, the same on every run, so that a misplaced or repeated block
// shows; the file's folders are made as needed.
void WritePatternFile(const std::string &path, int64_t size);

// Limits the size a file of this process may grow to (RLIMIT_FSIZE, with SIGXFSZ ignored, so a
// write past it fails with EFBIG) until the object goes: a file that refuses bytes part-way, as a
// full disk would, without filling one.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(int64_t bytes);
    ~TFileSizeLimit();
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit Saved{};
    void (*Handler)(int) = nullptr;
};
