#pragma once

#include <memory>
#include <string>

#include "http/HttpProt.h"
#include "util/Streams.h"

// Receives a THttpCli's documents into a local file as a download manager continuing a partial
// file would: a 206 goes on at the end of the file, any other document replaces the file from its
// start. It takes the client's OnDocBegin and OnRequestDone.
class TResumingFile
{
public:
    TResumingFile(THttpCli &client, std::string path);

    // Runs the event loop until the count-th request has ended.
    bool WaitDone(int count, int timeoutMs = 10000) const;

    const std::string Path;

private:
    std::unique_ptr<TFileStream> File;
    int DoneCount = 0;
};
