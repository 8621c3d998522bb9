#pragma once

#include <cstdint>
#include <vector>

// Moves bytes from a socket into a file without copying them into this process: splice(2) lends
// the socket's buffers to a pipe (Take), and the file takes them from there (Deliver). The pipe
// is made at the first Take and holds nothing between a Deliver and the next Take.
class TSplicePipe
{
public:
    // Take's answer when the system cannot splice from the socket (nothing was taken).
    static constexpr int64_t Unsupported = -2;

    TSplicePipe() = default;
    ~TSplicePipe();
    TSplicePipe(const TSplicePipe &) = delete;
    TSplicePipe &operator=(const TSplicePipe &) = delete;

    // Moves what is waiting on the socket, up to maxLength bytes, into the pipe. Returns the bytes
    // taken; 0 at the peer's end; -1 with errno when nothing was taken (EAGAIN: nothing waiting,
    // or the pipe is full).
    int64_t Take(int socket, int64_t maxLength);
    // Puts count bytes taken earlier into the file at its position; 0, or the errno of the
    // file's failure (what it did not take is dropped: the document cannot be stored anyway).
    // Where the file system takes no splice, the bytes go through memory with a plain write.
    int Deliver(int file, int64_t count);
    // Take and Deliver in one, the bytes going through memory where the system cannot splice
    // from the socket: the bytes taken (as Take), fileError the errno of the file's failure or 0.
    int64_t Move(int socket, int file, int64_t maxLength, int &fileError);

private:
    bool Open();

    int ReadEnd = -1;
    int WriteEnd = -1;
    std::vector<char> Buffer;
};

// Writes every byte to the descriptor at its position; 0 or the errno of the failure (ENOSPC for a
// write that took nothing).
int WriteAll(int fd, const char *data, int64_t count);
