#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Undoes the chunked transfer coding (RFC 9112 section 7.1) of a document as its bytes arrive, in
// reads cut anywhere: each chunk's size line (hexadecimal, extensions after ";" passed over), its
// data, the line end after the data, and the trailer lines after the last (empty) chunk. Only the
// data reaches the document; anything that does not read as that framing stops the decoding for
// good with a reason.
class THttpChunkDecoder
{
public:
    // A size or trailer line may hold at most this much: more is no framing a sound server sends.
    static constexpr size_t MaxLineLength = 4096;
    // The trailer lines together.
    static constexpr size_t MaxTrailerSize = 65536;

    enum TState
    {
        csSizeLine,
        csData,
        csDataEnd,
        csTrailer,
        csDone,
        csFailed,
    };

    // Decodes up to length bytes, handing each run of document bytes to deliver (a pointer into data)
    // and returns how many bytes it took: fewer than length only once the document has ended
    // (Done(): the rest came after it) or the framing is broken (Failed()). deliver may end the
    // decoding's use (Stop), after which the rest is left untaken.
    size_t Decode(const char *data, size_t length, const std::function<void(const char *, size_t)> &deliver);
    // The decoding is no longer wanted: Decode takes nothing more.
    void Stop() { Stopped = true; }

    bool Done() const { return State == csDone; }
    bool Failed() const { return State == csFailed; }
    // Why the framing is broken.
    const std::string &Error() const { return FError; }

private:
    bool TakeLine(const char *data, size_t length, size_t &at, bool &complete);
    void SizeLineEnded();
    void TrailerLineEnded();
    void Fail(const std::string &reason);

    TState State = csSizeLine;
    bool Stopped = false;
    // The line being cut (without its line end), across reads; a line feed ends it, and a carriage
    // return right before that goes with it.
    std::string Line;
    uint64_t DataLeft = 0;
    // The carriage return of the line end after a chunk's data came.
    bool DataEndReturn = false;
    size_t TrailerSize = 0;
    std::string FError;
};
