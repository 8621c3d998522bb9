/*
 * Maps system failures into the Winsock numbering and gives each number a short text. One table
 * pairs Winsock numbers with texts; the other pairs errno values with Winsock numbers.
 * WSocketErrorFromErrno turns an errno into a number, WSocketErrorDesc turns a number into text,
 * and the ESocketException constructor joins both into its message. Both lookups scan their table
 * from the start and return the first match, which is cheap enough for tables of this size. A few
 * codes have no named constant and appear as plain numbers in both tables, so those entries must
 * be edited together.
 */
#include "net/WSocket.h"

#include <cerrno>
#include <cstddef>

namespace {

// One row of the text table: a Winsock number and the fixed text WSocketErrorDesc returns for it.
struct TErrorText
{
    int Code;
    const char *Text;
};

// The usual short Winsock texts, so that messages read the same as on the platform the numbers
// come from.
constexpr TErrorText ErrorTexts[] = {
    {0, "No Error"},
    {WSAEINTR, "Interrupted system call"},
    {WSAEBADF, "Bad file number"},
    {WSAEACCES, "Permission denied"},
    {WSAEFAULT, "Bad address"},
    {WSAEINVAL, "Invalid argument"},
    {WSAEMFILE, "Too many open files"},
    {WSAEWOULDBLOCK, "Operation would block"},
    {WSAEINPROGRESS, "Operation now in progress"},
    {WSAEALREADY, "Operation already in progress"},
    {WSAENOTSOCK, "Socket operation on non-socket"},
    {WSAEDESTADDRREQ, "Destination address required"},
    {WSAEMSGSIZE, "Message too long"},
    {WSAEPROTOTYPE, "Protocol wrong type for socket"},
    {WSAENOPROTOOPT, "Protocol not available"},
    {WSAEPROTONOSUPPORT, "Protocol not supported"},
    {WSAESOCKTNOSUPPORT, "Socket type not supported"},
    {WSAEOPNOTSUPP, "Operation not supported on socket"},
    {WSAEPFNOSUPPORT, "Protocol family not supported"},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol family"},
    {WSAEADDRINUSE, "Address already in use"},
    {WSAEADDRNOTAVAIL, "Address not available"},
    {WSAENETDOWN, "Network is down"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAENETRESET, "Network dropped connection on reset"},
    {WSAECONNABORTED, "Connection aborted"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAENOBUFS, "No buffer space available"},
    {WSAEISCONN, "Socket is already connected"},
    {WSAENOTCONN, "Socket is not connected"},
    {WSAESHUTDOWN, "Can't send after socket shutdown"},
    {10059, "Too many references: can't splice"},
    {WSAETIMEDOUT, "Connection timed out"},
    {WSAECONNREFUSED, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {WSAENAMETOOLONG, "File name too long"},
    {WSAEHOSTDOWN, "Host is down"},
    {WSAEHOSTUNREACH, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {WSAETLSFAILED, "TLS failure"},
    {10091, "Network subsystem is unusable"},
    {10092, "Winsock DLL cannot support this application"},
    {10093, "Winsock not initialized"},
    {10101, "Disconnect"},
    {WSAHOST_NOT_FOUND, "Host not found"},
    {WSATRY_AGAIN, "Non-authoritative host not found"},
    {WSANO_RECOVERY, "Non-recoverable error"},
    {WSANO_DATA, "No Data"},
};

// One row of the errno table: a system errno value and the Winsock number it is reported as.
struct TErrnoMap
{
    int Errno;
    int Code;
};

// Several errno values share one Winsock number (EPERM and EACCES both give WSAEACCES, ENOMEM and
// ENOBUFS both give WSAENOBUFS), so a Winsock number cannot be turned back into a unique errno.
// The {0, 0} row keeps success as 0.
constexpr TErrnoMap ErrnoMap[] = {
    {0, 0},
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    // A write to a connection the peer has reset reports EPIPE here; the other platform calls
    // that a reset.
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, 10062},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
};

} // namespace

std::string WSocketErrorDesc(int errorCode)
{
    // Linear scan over the table; the first entry whose Code equals errorCode supplies the text.
    for (const TErrorText &entry : ErrorTexts) {
        if (entry.Code == errorCode)
            return entry.Text;
    }
    // Reached for any number absent from the table, including an errno that WSocketErrorFromErrno
    // passed through unchanged.
    return "Not a WinSock error";
}

int WSocketErrorFromErrno(int errnoValue)
{
    // Linear scan; the first entry whose Errno matches decides the result.
    for (const TErrnoMap &entry : ErrnoMap) {
        if (entry.Errno == errnoValue)
            return entry.Code;
    }
    // Kept as it is: the number still tells what failed, and the text says it is not one of ours.
    return errnoValue;
}

// Example: ESocketException(10061, "Connect") yields the message "Error 10061 in function
// Connect", a line break, then "Connection refused", and ErrorCode is set to 10061.
ESocketException::ESocketException(int errorCode, const std::string &functionName)
    : Exception("Error " + std::to_string(errorCode) + " in function " + functionName + "\n" +
                WSocketErrorDesc(errorCode))
    , ErrorCode(errorCode)
{}
