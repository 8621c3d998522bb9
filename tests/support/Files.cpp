/*
 * Test helpers for files: whole-file reads and writes, hex SHA-256, a reproducible pseudo-random
 * file, and a scoped RLIMIT_FSIZE that makes writes fail part-way through.
 */
#include "support/Files.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Sha256(const std::string &bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::string FileSha256(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    // A missing or unreadable file gives an empty string instead of a hash.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

void WritePatternFile(const std::string &path, int64_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    // 2^17 words of 8 bytes, so each pass generates 1 MiB.
    std::vector<uint64_t> block(1 << 17);
    // The seed is fixed and nonzero, so every run yields the same bytes; xorshift never reaches
    // zero from a nonzero state.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int64_t written = 0; written < size;) {
        for (uint64_t &word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The last pass is cut short: a size of 1,500,000 writes 1,048,576 bytes and then 451,424.
        const int64_t count = std::min<int64_t>(size - written, static_cast<int64_t>(block.size() * 8));
        out.write(reinterpret_cast<const char *>(block.data()), count);
        written += count;
    }
}

TFileSizeLimit::TFileSizeLimit(int64_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &Saved);
    Handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes and the hard limit stays, so the destructor can raise the soft
    // limit back.
    rlimit limit = Saved;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

TFileSizeLimit::~TFileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &Saved);
    // Puts back the handler that was in place before, which is not necessarily the default.
    std::signal(SIGXFSZ, Handler);
}
