#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/Exception.h"

// Byte streams handed between the program and the clients (the document being received, a body
// being posted). Reads and writes move bytes at the current position.
class EStreamError : public Exception
{
public:
    using Exception::Exception;
};

enum TSeekOrigin
{
    soBeginning = 0,
    soCurrent = 1,
    soEnd = 2
};

class TStream
{
public:
    virtual ~TStream() = default;
    // Bytes read, 0 at the end.
    virtual int64_t Read(void *buffer, int64_t count) = 0;
    // Writes every byte or raises EStreamError (a full disk is an error, never a short count).
    virtual int64_t Write(const void *buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(int64_t size) = 0;

    // Whether ReceiveFrom takes bytes straight from a socket.
    virtual bool ReceivesFromSocket() const { return false; }
    // Moves what waits on the socket, up to maxLength bytes, into the stream, as a read of the
    // socket would: returns the bytes taken, 0 at the peer's end, -1 with errno when nothing was
    // taken (EAGAIN: nothing waiting). Raises EStreamError as Write does when they cannot be stored.
    virtual int64_t ReceiveFrom(int socket, int64_t maxLength);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
    int64_t Size();
};

// File open modes: the access in the low bits, the share mode above, as the components pass them.
enum : uint32_t
{
    fmCreate = 0xFF00,
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    // Refuse to open through a symbolic link in the last path component.
    fmNoFollow = 0x10000,
};

// A file on disk. The share mode becomes an advisory lock: exclusive for fmShareExclusive and
// fmShareCompat, shared for fmShareDenyWrite and fmShareDenyRead, none for fmShareDenyNone.
// Opening fails with EStreamError ("Cannot create file \"path\". reason" or "Cannot open file ...").
class TFileStream : public TStream
{
public:
    TFileStream(const std::string &fileName, uint32_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream &) = delete;
    TFileStream &operator=(const TFileStream &) = delete;

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

    // A file takes the bytes from the socket without their passing through this process.
    bool ReceivesFromSocket() const override { return true; }
    int64_t ReceiveFrom(int socket, int64_t maxLength) override;

    const std::string &FileName() const { return Name; }
    int Handle() const { return Fd; }
    // The open made the file (fmCreate on a name where nothing was).
    bool Created() const { return FileCreated; }

private:
    std::string Name;
    int Fd = -1;
    bool FileCreated = false;
};

// Bytes in memory.
class TMemoryStream : public TStream
{
public:
    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

    void Clear();
    const std::vector<char> &Bytes() const { return Data; }
    std::string Text() const { return std::string(Data.begin(), Data.end()); }

private:
    std::vector<char> Data;
    int64_t Pos = 0;
};
