#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/HttpHeader.h"
#include "http/HttpOrigin.h"
#include "util/Clock.h"
#include "util/Exception.h"
#include "util/Streams.h"

class TCustomWSocket;
class TIdleTimer;
struct TTlsInfo;
class TWSocket;
class TPostQueue;

// The asynchronous HTTP/1.0 client: one request at a time (GET, POST or HEAD), straight to the
// origin server or through a proxy, for http and https URLs (https over TLS, through a proxy in a
// CONNECT tunnel). Requests start and return at once; the socket's events and the
// component's own deferred steps drive them from the event loop of the creating thread, and every
// started request ends in exactly one OnRequestDone, which never runs inside a call into the
// component.

enum THttpRequest
{
    httpAbort = 0,
    httpGET = 1,
    httpPOST = 2,
    httpHEAD = 3,
};

enum THttpState
{
    httpReady = 0,
    httpNotConnected = 1,
    httpDnsLookup = 2,
    httpWaitingHeader = 3,
    httpWaitingBody = 4,
    httpAborting = 5,
    // Connected to the proxy for an https URL: CONNECT sent, waiting for the proxy's answer and
    // then for the TLS handshake with the origin server through the tunnel.
    httpWaitingTunnel = 6,
};

// Codes of EHttpException raised by the starting calls. A synchronous request that ends with a
// status of 400 or more raises with that status as its code instead.
enum : uint16_t
{
    httpErrBusy = 1,
    httpErrNothingToPost = 2,
    // The Error word of OnRequestDone for a request abandoned by Abort.
    httpErrAborted = 3,
    // A URL, header value or credential holds a CR, LF or other control character.
    httpErrControlChar = 4,
    // A header line in ExtraHeaders cannot be sent (HeaderRefusal says why).
    httpErrBadHeader = 5,
};

// StatusCode of a request that failed on this side: no lookup, no connection, an abort, an answer
// this client refuses, a document that did not arrive whole. It is in the 400s so that the
// synchronous form raises for it as for a server's error.
constexpr int HttpLocalFailure = 404;

class EHttpException : public Exception
{
public:
    EHttpException(const std::string &message, uint16_t errorCode)
        : Exception(message)
        , ErrorCode(errorCode)
    {}
    uint16_t ErrorCode;
};

// A response header line and its line end must fit in the 8191 bytes of the header buffer; a
// longer line ends the request.
constexpr int HttpHeaderBufferSize = 8192;
// Reads of a plain connection's head take at most this much: most heads fit in one.
constexpr int HttpHeaderReadSize = 1024;
// Document bytes are received (and handed out as one OnDocData each) in reads of up to this size:
// over a fast link the cost is per system call, and 256 KiB reads take a third less CPU than 64 KiB.
constexpr int HttpDocReadSize = 256 * 1024;
// A POST body is sent in chunks of at most this size, the next one when the socket has drained.
constexpr int HttpSendChunkSize = 8192;
// A response head (its lines with their line ends) may hold at most this many bytes: a server
// sending header lines without end fails the request instead of filling the memory.
constexpr int HttpMaxHeadSize = 262144;
// Relocations followed in one request; one more ends it with HttpLocalFailure.
constexpr int HttpMaxRelocations = 20;

class THttpCli
{
public:
    // Every event gets the component as its first argument (the sender).
    using TNotifyEvent = std::function<void(THttpCli *)>;
    // Sender, the request header line.
    using TOnCommand = std::function<void(THttpCli *, const std::string &)>;
    // Sender, a line for the user about what the client decided (a relocation leaving TLS).
    using TOnDisplay = std::function<void(THttpCli *, const std::string &)>;
    // Sender, the bytes, their count.
    using TDocDataEvent = std::function<void(THttpCli *, const char *, int)>;
    // Sender, the kind of the request that ended, the error word (0, a socket error number, or
    // httpErrAborted).
    using THttpRequestDone = std::function<void(THttpCli *, THttpRequest, uint16_t)>;

    THttpCli();
    virtual ~THttpCli();
    THttpCli(const THttpCli &) = delete;
    THttpCli &operator=(const THttpCli &) = delete;

    // Properties.
    std::string URL;
    // Empty for a direct connection; a host name, optionally with ":" and a port.
    std::string Proxy;
    // Port of the proxy when Proxy names none.
    std::string ProxyPort = "80";
    // Value of the "From: " line.
    std::string Sender;
    // Value of the "User-Agent: " line.
    std::string Agent;
    // Value of the "Referer: " line; it follows relocations, but not once one has left TLS.
    std::string Reference;
    // Credentials of the "Authorization: Basic " line for the origin of URL (and no other); a URL
    // with a user or password replaces them. A relocation to another origin clears them.
    std::string Username;
    std::string Password;
    // Asked for the credentials of each origin the request goes to, its URL's and each relocation's;
    // an answer goes to that origin only and comes before the URL's own credentials and Username.
    // Unset, only the URL's origin gets credentials.
    THttpCredentialSource CredentialSource;
    // Asked for the "Cookie: " line of each URL the request goes to (its own and each relocation's),
    // joined after Cookie and the Cookie lines of ExtraHeaders on the URL's own origin.
    THttpCookieSource CookieSource;
    // Header lines added to the request, in order. A line of a name the client writes itself from a
    // property (User-Agent, Referer, From, Authorization, Cookie, If-Modified-Since ...) takes
    // that line's place. Authorization and Cookie lines go only to the origin of URL; the others
    // follow relocations. Read when a request starts: a line that cannot be sent (HeaderRefusal)
    // raises EHttpException httpErrBadHeader, or httpErrControlChar for a control character.
    THttpHeaderList ExtraHeaders;
    std::string ProxyUsername;
    std::string ProxyPassword;
    bool NoCache = false;
    // When not 0, asks for the document only if it changed since then ("If-Modified-Since: ").
    TDateTime ModifiedSince = 0;
    // Value of the "Cookie: " line, sent to the origin of URL only.
    std::string Cookie;
    std::string ContentTypePost = "application/x-www-form-urlencoded";
    bool MultiThreaded() const { return FMultiThreaded; }
    void SetMultiThreaded(bool value);

    // When set, the request asks for the document from this byte on ("Range: bytes=N-"), and a 206
    // answer is taken only when its Content-Range starts there. Unset, a 206 answer fails the
    // request: a part taken for the whole would pass for a complete file. Read when a request
    // starts.
    std::optional<int64_t> RangeStart;
    // Sent as "If-Range: " with a range request when not empty: the document's strong entity tag,
    // else its Last-Modified date, as an earlier answer gave them (ResumeValidator()). The server
    // then sends the range only while the document is still that version, and the whole document
    // (200) when it changed, so a resumed file never joins two versions. Read when a request starts.
    std::string IfRange;

    // The longest wait of a request, in seconds: for the name lookup, the connection, the head, and
    // the next bytes of the document or of a POST body going out (each restarts the wait). When
    // it passes, the request ends with HttpLocalFailure, "Connection timed out (no data for N s)"
    // and the error word 10060 (WSAETIMEDOUT), and the connection is closed. 0 waits for ever. Read
    // when a request starts.
    int Timeout = 0;

    // https: check the server's certificate (true) as a browser does, or take any certificate
    // (false: anyone on the way can read and change the exchange; the caller warns the user).
    // TlsCAFile names a PEM file of certificates trusted besides the system's. Read when a request
    // starts.
    bool TlsVerify = true;
    std::string TlsCAFile;

    // Asks the server to keep the connection for the next request ("Connection: keep-alive", still
    // HTTP/1.0, so no chunked answers come), over plain http without a proxy. Read as a request
    // starts and again as its document ends: when the answer agreed and its document ended by its
    // Content-Length, the connection stays open while the component is ready, and the next
    // request to the same scheme, host and port goes out on it (a request elsewhere closes it
    // first). A kept connection found closed by the server before any byte of the answer is opened
    // again once, inside the same request. Unset, every request has a connection of its own.
    bool KeepConnection = false;

    // When set, every document chunk is written to it. Not owned.
    TStream *RcvdStream = nullptr;
    // The body of a POST, read from its position when the request starts. Not owned.
    TStream *SendStream = nullptr;

    // Run-time values of the current (or last) request. Each starts empty when a request starts;
    // the values of a response start empty again when a relocated request goes out.
    THttpState State() const { return FState; }
    // Status of the response, or HttpLocalFailure; 0 at the start of each request.
    int StatusCode() const { return Req.Response.StatusCode; }
    // Reason of the response, or the text of a local failure.
    const std::string &ReasonPhrase() const { return Req.Response.ReasonPhrase; }
    // Value of the response's Content-Length line; 0 when it has none or it is not a number.
    int64_t ContentLength() const { return Req.Response.ContentLength.value_or(0); }
    const std::string &ContentType() const { return Req.Response.ContentType; }
    // File name derived from the URL ("document.htm" for a bare host).
    const std::string &DocName() const { return Req.DocName; }
    // Document bytes delivered and POST body bytes sent in the current request.
    int64_t RcvdCount() const { return Req.RcvdCount; }
    int64_t SentCount() const { return Req.SentCount; }
    // Response header lines of the current request (relocations included), in arrival order.
    const std::vector<std::string> &RcvdHeader() const { return Req.RcvdHeader; }
    // Values of the WWW-Authenticate lines.
    const std::vector<std::string> &AuthenticateList() const { return Req.Response.AuthenticateList; }
    // The response header line being handled (during OnHeaderData).
    const std::string &LastResponse() const { return FLastResponse; }
    // The request ended with its whole document: a 2xx answer that carries one (not 204, not to
    // HEAD, a 206 only for the range asked), every byte its Content-Length announced, or up to the
    // server's orderly close when it announced none. True for an empty document as well, which
    // fires no document events.
    bool DocComplete() const { return Req.DocComplete; }
    // The validators of the answer's document, as it sent them (blanks around removed), empty when
    // absent: its ETag, whether that is a weak one, and its Last-Modified date.
    const std::string &ETag() const { return Req.Response.ETag; }
    bool ETagWeak() const;
    const std::string &LastModified() const { return Req.Response.LastModified; }
    // What a later request for the rest of this document sends as IfRange: the strong ETag, else
    // the Last-Modified date when it reads as a date, else empty (a resume that cannot be checked).
    std::string ResumeValidator() const;
    // The complete length of the document from the answer's Content-Range: that of a 206's range,
    // or the "bytes */N" of a 416 (the range asked starts at or past the end). Absent without one.
    std::optional<int64_t> ContentRangeTotal() const;
    // Seconds the answer's Retry-After asks to wait (a date is counted from when the head
    // arrived, 0 once it has passed); absent without the line or when it is unreadable. Callers
    // cap it.
    std::optional<int64_t> RetryAfter() const { return Req.Response.RetryAfter; }
    // The origin server the request in progress goes to (it changes with a relocation).
    const std::string &TargetHost() const { return Req.Target.TargetHost; }
    // The origin the request in progress goes to, or the last one it went to: the one that
    // answered 401, so that a prompt can name it and its answer be kept for it.
    THttpOrigin Origin() const { return OriginOf(Req.Target); }
    // The URL the request in progress goes to, relocations followed.
    std::string DocumentURL() const;
    // The realm of the answer's Basic challenge (else of its first one); "" without one.
    std::string AuthRealm() const;
    // What the last TLS connection agreed on (version, cipher, the certificate's subject and
    // issuer); read it in OnTlsEstablished.
    const TTlsInfo &TlsInfo() const;

    // Start a request and return at once. They raise EHttpException when the component is busy
    // (httpErrBusy), when a POST has no SendStream (httpErrNothingToPost) or when a text that goes
    // into the request holds a control character (httpErrControlChar); an empty host name raises
    // the socket's exception. After any of these no request has started and the state is httpReady.
    void GetASync();
    void PostASync();
    void HeadASync();
    // Start a request and return when it has ended; raise EHttpException with ReasonPhrase and
    // StatusCode when the status is 400 or more. OnRequestDone still follows from the event loop.
    void Get();
    void Post();
    void Head();
    // Abandons the request in progress: StatusCode HttpLocalFailure, OnRequestDone with httpErrAborted.
    // Does nothing visible when ready.
    void Abort();
    // Closes a connection kept for the next request; nothing while a request runs or none is kept.
    void CloseConnection();
    // A connection is kept open for the next request.
    bool ConnectionKept() const { return !FKeptOrigin.empty(); }
    // The request went out on a TLS connection kept from an earlier one (no handshake, so no
    // OnTlsEstablished, for it).
    bool ReusedTlsConnection() const { return Req.Reused && Req.TlsConnection; }

    TNotifyEvent OnTrace; // never fired
    TNotifyEvent OnHeaderData;
    TOnCommand OnCommand;
    TNotifyEvent OnHeaderBegin;
    TNotifyEvent OnHeaderEnd;
    // Before the first chunk of a document; RcvdStream may be set here.
    TNotifyEvent OnDocBegin;
    // Each read of the document, RcvdCount already counting it; the chunk is written to
    // RcvdStream after the handler returns. On a plain connection into a stream that receives
    // from the socket itself (a file), the bytes go there as they are read: the handler then gets
    // no data (nullptr), only the count, and the stream has the bytes already.
    TDocDataEvent OnDocData;
    // When the connection closes after the document began (an abort included, State then being
    // httpAborting), or when a document on a kept connection has all its Content-Length. Not when the
    // document could not be written or came short of its Content-Length or the connection broke: StatusCode
    // is then HttpLocalFailure with the reason.
    TNotifyEvent OnDocEnd;
    TNotifyEvent OnSendBegin;
    TDocDataEvent OnSendData;
    TNotifyEvent OnSendEnd;
    TNotifyEvent OnStateChange;
    // Once per started request, from the event loop, after OnStateChange for httpReady.
    THttpRequestDone OnRequestDone;
    TNotifyEvent OnLocationChange;
    // Each time a TLS connection to the origin server is up and its certificate accepted, before
    // the request goes out on it.
    TNotifyEvent OnTlsEstablished;
    // A line for the user (a relocation leaving TLS): owners log it at their basic level.
    TOnDisplay OnDisplay;

protected:
    virtual void SendCommand(const std::string &command);
    virtual void Login();
    virtual void Logout();
    virtual void TriggerHeaderBegin();
    virtual void TriggerHeaderEnd();
    virtual void TriggerDocBegin();
    virtual void TriggerDocData(const char *buffer, int length);
    virtual void TriggerDocEnd();
    virtual void TriggerSendBegin();
    virtual void TriggerSendData(const char *buffer, int length);
    virtual void TriggerSendEnd();
    virtual void TriggerHeaderData();
    virtual void TriggerStateChange();
    virtual void TriggerLocationChange();
    virtual void TriggerCommand(const std::string &command);
    virtual void TriggerTlsEstablished();
    virtual void TriggerDisplay(const std::string &text);

    TWSocket &CtrlSocket() { return *FCtrlSocket; }

    // The receiving side as the data-available handler drives it: it reads at most ReceiveRoom()
    // bytes into ReceiveSpace(), then hands their count to DataReceived. A harness without a
    // connection feeds a response through the same three steps.
    int ReceiveRoom() const;
    char *ReceiveSpace();
    void DataReceived(int count);

private:
    // What one response told. Interim (1xx) heads and relocations start a new one, so nothing of
    // an earlier answer (a relocating 302's Content-Length, say) is taken for the final one.
    struct TResponse
    {
        int StatusCode = 0;
        std::string ReasonPhrase;
        // Absent without a Content-Length line (the document then ends at the close), which is
        // not the same as an announced empty document.
        std::optional<int64_t> ContentLength;
        std::string ContentType;
        std::string ContentRange;
        std::string ETag;
        std::string LastModified;
        std::optional<int64_t> RetryAfter;
        std::vector<std::string> AuthenticateList;
        // A Location line was seen: where it leads, or why it cannot be followed.
        bool LocationFlag = false;
        THttpTarget Relocation;
        std::string LocationError;
        // The answer said "Connection: keep-alive".
        bool KeepAlive = false;
        // The head ended and the answer carries no document (204, 304, an answer to HEAD): bytes
        // after the head are nobody's.
        bool NoDocument = false;
    };

    // Every result and counter of one request, relocations included. It is replaced as a whole
    // when a request starts, so nothing is ever read from an earlier request.
    struct TRequest
    {
        THttpRequest Kind = httpGET;
        // Host and port connected to (origin server or proxy), origin server, request target.
        THttpTarget Target;
        // The origin of URL, and the credentials given for it (the URL's own, else Username and
        // Password), which go to no other.
        THttpOrigin FirstOrigin;
        THttpCredentials OwnCredentials;
        // A relocation went from https to http: nothing the owner gave goes along any more.
        bool LeftTls = false;
        std::string DocName;
        std::optional<int64_t> RangeStart;
        std::string IfRange;
        int Timeout = 0;
        bool TlsVerify = true;
        std::string TlsCAFile;
        // The current connection speaks TLS (from the handshake on): its end without close_notify
        // may have cut a document short.
        bool TlsConnection = false;
        // Status of the proxy's answer to CONNECT, while it is read.
        int TunnelStatus = 0;
        // Position of SendStream when the request started: a relocated POST sends its body again.
        int64_t SendStart = 0;
        bool AllowedToSend = false;
        int RelocationCount = 0;
        // Response header lines of every response; OnHeaderBegin comes with the first only.
        int HeaderLineCount = 0;
        std::vector<std::string> RcvdHeader;
        // Bytes of the head being received (interim heads included), against HttpMaxHeadSize.
        int64_t HeadSize = 0;
        int BodyLineCount = 0;
        int64_t RcvdCount = 0;
        int64_t SentCount = 0;
        // Writing the document failed or it came short: it did not end, so no OnDocEnd.
        bool DocFailed = false;
        bool DocComplete = false;
        // The value later handed to OnRequestDone as its error word.
        uint16_t DoneError = 0;
        // The request has ended; only its ready and done notifications are still to come.
        bool ReadyPosted = false;
        // KeepConnection as the request started, and whether it went out on a kept connection
        // (which the server may have closed meanwhile).
        bool KeepConnection = false;
        bool Reused = false;
        TResponse Response;
    };

    void DoRequestAsync(THttpRequest kind);
    void DoRequestSync(THttpRequest kind);
    void CheckRequestTexts() const;
    void SetTarget();
    void SendRequest(const std::string &method, const std::string &version);
    // The "Authorization: " and "Cookie: " values for the origin and URL the request goes to now.
    std::string AuthorizationValue() const;
    std::string CookieValue() const;
    void SendProxyCredentials();
    void StateChange(THttpState newState, bool announceDone = true);
    void SetReady();
    void TriggerRequestDone(THttpRequest kind, uint16_t error);
    void WMHttpSetReady(uint64_t request);
    void WMHttpLogin(uint64_t request);
    // Ends the request from this side with status and reason (and, when not 0, the error word of
    // OnRequestDone); nothing once the request has ended.
    void FailRequest(int status, const std::string &reason, uint16_t error = 0);
    void RequestTimedOut();
    // Closes the connection and ends the request as its close does.
    void CloseAndEnd();
    // Keep-alive (HttpKeepAlive.cpp).
    bool KeepWanted() const;
    std::string ConnectionOrigin() const;
    bool TakeKeptConnection();
    void DropKeptConnection();
    void WMHttpSendKept(uint64_t request);
    bool KeepAfterDocument();
    bool ReopenKeptConnection();

    void SocketDNSLookupDone(uint16_t error);
    void SocketSessionConnected(uint16_t error);
    void SendRequestOfKind();
    void ConfigureTls(bool on);
    // The CONNECT exchange with the proxy (HttpTunnel.cpp).
    void OpenTunnel();
    void GetTunnelLineNext();
    void TunnelOpened();
    void SocketDataSent(uint16_t error);
    void SocketDataAvailable(uint16_t error);
    void SocketSessionClosed(uint16_t error);
    void LocationSessionClosed(uint16_t error);
    void BindSessionClosed(void (THttpCli::*handler)(uint16_t));
    bool DocumentCameShort(uint16_t error);

    void CutHeaderLines();
    void GetHeaderLineNext();
    void HeaderEnded();
    void FollowRelocation();
    bool RefusedPartialContent();
    void GetBodyLineNext(const char *data, int length, bool stored = false);
    // The document's bytes go from the connection straight into RcvdStream's file.
    bool ReceivesDirectly() const;
    void ReceiveDirectly();
    // RcvdStream refused the document's bytes: the request fails with the reason.
    void DocumentNotStored(const std::exception &failure);

    std::unique_ptr<TWSocket> FCtrlSocket;
    std::unique_ptr<TPostQueue> FPost;
    // Bounds every wait of a request by Timeout; every sign of progress restarts it.
    std::unique_ptr<TIdleTimer> FIdle;
    bool FMultiThreaded = false;
    THttpState FState = httpReady;
    TRequest Req;
    std::vector<char> SendBuffer;
    // Holds the header bytes (at most HttpHeaderBufferSize - 1) and, once the body arrives, each
    // document read; allocated once.
    // Left uninitialised: most of it is seldom touched, and zeroing it would cost every client.
    std::unique_ptr<char[]> ReceiveBuffer;
    // Header bytes not yet cut into lines: ReceiveLen of them from ReceiveStart on.
    int ReceiveStart = 0;
    int ReceiveLen = 0;
    std::string FLastResponse;
    std::string ReqStream;
    // Scheme, host and port of the connection kept open while ready; empty when none is.
    std::string FKeptOrigin;
    // Identifies the request that a deferred step belongs to, so that a late step of an ended
    // request never touches the next one.
    uint64_t RequestId = 0;
};
