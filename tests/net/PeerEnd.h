#pragma once

#include <memory>
#include <string>

// The far end of a connection under test, plain or TLS, driven with blocking calls from the test
// or from a thread of its own; independent of the socket under test.
class TPeerEnd
{
public:
    virtual ~TPeerEnd() = default;
    virtual void Write(const std::string &data) = 0;
    // Bytes straight onto the connection, past TLS (the same as Write for a plain peer).
    virtual void WriteRaw(const std::string &data) = 0;
    // One read of at most 64 KiB; empty at the end of the stream or on an error.
    virtual std::string Read() = 0;
    // Ends the stream in order (TLS: close_notify, then the TCP close).
    virtual void Close() = 0;
    // Ends the connection with a TCP reset (TLS: without close_notify).
    virtual void Reset() = 0;
    // Closes the TCP connection without close_notify (the same as Close for a plain peer).
    virtual void Drop() = 0;
    // Wakes a Read blocked in another thread.
    virtual void Interrupt() = 0;
};

enum TTransport
{
    trPlain,
    trTls,
};

// Accepts the next connection on a listening descriptor (waiting at most 5 s) and, for TLS, does
// the server's handshake with the test certificate for 127.0.0.1 (TestCertificates().Server). Null
// when nothing came or the handshake failed.
std::unique_ptr<TPeerEnd> AcceptPeer(int listenerFd, TTransport transport);
