// A file stream takes a connection's bytes straight from the socket: over a real loopback TCP
// connection the file must end up with exactly the bytes sent, where the stream's position says,
// and a file that refuses bytes must neither end up with someone else's bytes nor leave any for
// the next file.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/Files.h"
#include "util/SplicePipe.h"
#include "util/Streams.h"

namespace {
namespace fs = std::filesystem;

// Both ends of a TCP connection over 127.0.0.1; the reading end does not block.
struct TLoopbackPair
{
    TLoopbackPair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Room for a megabyte not yet read, so that one move can take it all.
        const int room = 4 << 20;
        ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
        Sender = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(Sender, reinterpret_cast<sockaddr *>(&address), length), 0);
        Receiver = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        ::close(listener);
    }
    ~TLoopbackPair()
    {
        ::close(Sender);
        ::close(Receiver);
    }

    void Send(const std::string &bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(Sender, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }

    int Sender = -1;
    int Receiver = -1;
};

// Takes from the socket, at most step bytes a time, until count bytes are in or the sender closed;
// the bytes taken.
int64_t ReceiveAll(TStream &stream, int socket, int64_t count, int64_t step = 256 * 1024)
{
    int64_t got = 0;
    for (int idle = 0; got < count && idle < 5000;) {
        const int64_t n = stream.ReceiveFrom(socket, step);
        if (n == 0)
            break;
        if (n < 0) {
            EXPECT_EQ(errno, EAGAIN);
            ++idle;
            ::usleep(1000);
            continue;
        }
        got += n;
    }
    return got;
}

class SpliceReceive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Temporary.isValid());
        WritePatternFile((Dir / "source").string(), 3 << 20);
        Source = ReadFile((Dir / "source").string());
    }

    QTemporaryDir Temporary;
    const fs::path Dir = Temporary.path().toStdString();
    std::string Source;
};
} // namespace

TEST_F(SpliceReceive, TheFileGetsExactlyTheBytesSentFromItsPosition)
{
    TLoopbackPair connection;
    const std::string path = (Dir / "copy").string();
    TFileStream file(path, fmCreate);
    ASSERT_TRUE(file.ReceivesFromSocket());
    errno = 0;
    EXPECT_EQ(file.ReceiveFrom(connection.Receiver, 1024), -1) << "nothing sent yet";
    EXPECT_EQ(errno, EAGAIN);

    // What was written before stays in front: the bytes go where the stream stands.
    file.Write("head:", 5);
    connection.Send(Source);
    EXPECT_EQ(ReceiveAll(file, connection.Receiver, static_cast<int64_t>(Source.size())),
              static_cast<int64_t>(Source.size()));
    EXPECT_EQ(file.Position(), static_cast<int64_t>(Source.size()) + 5);
    file.Write(":tail", 5);
    ::shutdown(connection.Sender, SHUT_WR);
    EXPECT_EQ(ReceiveAll(file, connection.Receiver, 1), 0) << "the sender's end";
    EXPECT_EQ(Sha256(ReadFile(path)), Sha256("head:" + Source + ":tail"));
}

// A file that refuses bytes (here one grown past the process's file size limit) fails as a write
// does; the bytes it refused are dropped, not handed to the next file of the thread.
TEST_F(SpliceReceive, ARefusedWriteFailsAndLeavesNothingForTheNextFile)
{
    TLoopbackPair connection;
    const std::string refused = (Dir / "refused").string();
    const std::string next = (Dir / "next").string();
    std::string message;
    {
        const TFileSizeLimit limit(64 * 1024);
        TFileStream file(refused, fmCreate);
        connection.Send(Source.substr(0, 1 << 20));
        // Moves larger than a read through memory, so that the refused rest spans several.
        ::usleep(20000);
        try {
            ReceiveAll(file, connection.Receiver, 1 << 20, 1 << 20);
        } catch (const EStreamError &failure) {
            message = failure.Message;
        }
    }
    EXPECT_EQ(message.rfind("Stream write error on \"" + refused + "\". ", 0), 0u) << message;
    EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
    EXPECT_LE(fs::file_size(refused), 64u * 1024);

    // Whatever of the first megabyte is still on the connection is read off; then only the next
    // file's own bytes may reach it.
    std::string drain(1 << 20, '\0');
    for (int i = 0; i < 50; ++i) {
        if (::recv(connection.Receiver, drain.data(), drain.size(), MSG_DONTWAIT) <= 0)
            ::usleep(1000);
    }
    TFileStream file(next, fmCreate);
    const std::string own = Source.substr(1 << 20, 100000);
    connection.Send(own);
    EXPECT_EQ(ReceiveAll(file, connection.Receiver, static_cast<int64_t>(own.size())),
              static_cast<int64_t>(own.size()));
    EXPECT_EQ(Sha256(ReadFile(next)), Sha256(own));
}

// A file the system cannot splice into (one opened to append) still gets every byte, through
// memory.
TEST_F(SpliceReceive, AFileThatTakesNoSpliceGetsTheBytesThroughMemory)
{
    TLoopbackPair connection;
    const std::string path = (Dir / "appended").string();
    WriteFile(path, "before:");
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    TSplicePipe pipe;
    const std::string part = Source.substr(0, 200000);
    connection.Send(part);
    int64_t got = 0;
    for (int i = 0; got < static_cast<int64_t>(part.size()) && i < 5000; ++i) {
        const int64_t n = pipe.Take(connection.Receiver, 64 * 1024);
        if (n > 0) {
            EXPECT_EQ(pipe.Deliver(fd, n), 0);
            got += n;
        } else {
            ::usleep(1000);
        }
    }
    ::close(fd);
    EXPECT_EQ(Sha256(ReadFile(path)), Sha256("before:" + part));
}
