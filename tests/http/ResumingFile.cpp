/*
 * Hooks a client's document start and request end so that each response body goes to Path. The
 * body is appended after a 206 when the file exists, and the file is replaced otherwise. Each
 * finished request is counted for WaitDone.
 */
#include "ResumingFile.h"

#include <filesystem>

#include "support/EventLoop.h"

TResumingFile::TResumingFile(THttpCli &client, std::string path)
    : Path(std::move(path))
{
    client.OnDocBegin = [this](THttpCli *sender) {
        const bool append = sender->StatusCode() == 206 && std::filesystem::exists(Path);
        File = std::make_unique<TFileStream>(Path, append ? fmOpenReadWrite : fmCreate);
        // The seek matters only when appending; a freshly created file is already empty.
        File->Seek(0, soEnd);
        sender->RcvdStream = File.get();
    };
    client.OnRequestDone = [this](THttpCli *sender, THttpRequest, uint16_t) {
        // The client's stream pointer is cleared before the file is destroyed, so it never points
        // at a freed stream.
        sender->RcvdStream = nullptr;
        File.reset();
        ++DoneCount;
    };
}

bool TResumingFile::WaitDone(int count, int timeoutMs) const
{
    return WaitFor([this, count] { return DoneCount >= count; }, timeoutMs);
}
