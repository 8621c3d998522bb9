#include "net/TlsConnection.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "net/OpenSslLibrary.h"

namespace {

// A certificate may name hundreds of hosts; the message names a few.
constexpr int NamesShown = 4;
constexpr const char *FailurePrefix = "TLS failure: ";

struct TCtxFree
{
    void operator()(SSL_CTX *ctx) const { OpenSsl.SSL_CTX_free(ctx); }
};
using TCtxPtr = std::unique_ptr<SSL_CTX, TCtxFree>;

// What a context depends on: loading the system's certificates costs milliseconds, so a context is
// kept for the next connection with the same trust.
struct TContextKey
{
    std::string CAFile;
    struct timespec CAFileTime = {};
    off_t CAFileSize = -1;
    std::string CertFileEnv;
    std::string CertDirEnv;

    bool operator==(const TContextKey &o) const
    {
        return CAFile == o.CAFile && CAFileTime.tv_sec == o.CAFileTime.tv_sec &&
               CAFileTime.tv_nsec == o.CAFileTime.tv_nsec && CAFileSize == o.CAFileSize &&
               CertFileEnv == o.CertFileEnv && CertDirEnv == o.CertDirEnv;
    }
};

std::string EnvText(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

TContextKey KeyOf(const std::string &caFile)
{
    TContextKey key;
    key.CAFile = caFile;
    struct stat info = {};
    if (!caFile.empty() && ::stat(caFile.c_str(), &info) == 0) {
        key.CAFileTime = info.st_mtim;
        key.CAFileSize = info.st_size;
    }
    key.CertFileEnv = EnvText("SSL_CERT_FILE");
    key.CertDirEnv = EnvText("SSL_CERT_DIR");
    return key;
}

std::string ReasonText(unsigned long error)
{
    const char *reason = error != 0 ? OpenSsl.ERR_reason_error_string(error) : nullptr;
    return reason != nullptr ? reason : "unknown error";
}

struct TCachedContext
{
    TContextKey Key;
    TCtxPtr Ctx;
};

TCachedContext &Cache()
{
    // Made after OpenSSL was loaded and set up, so that OpenSSL's clean-up at exit runs after this
    // cache is gone.
    static TCachedContext cache;
    return cache;
}

SSL_CTX *ContextFor(const std::string &caFile, std::string &error)
{
    TCachedContext &cache = Cache();
    TContextKey key = KeyOf(caFile);
    if (cache.Ctx && cache.Key == key)
        return cache.Ctx.get();
    OpenSsl.ERR_clear_error();
    TCtxPtr ctx(OpenSsl.SSL_CTX_new(OpenSsl.TLS_client_method()));
    if (!ctx) {
        error = HandshakeFailedText + ReasonText(OpenSsl.ERR_get_error());
        return nullptr;
    }
    OpenSsl.SSL_CTX_ctrl(ctx.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    // A renegotiation would make writes wait for reads; servers do not need it from a client.
    OpenSsl.SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION);
    // The send queue offers the rest of a refused write again from wherever it now lies.
    OpenSsl.SSL_CTX_ctrl(ctx.get(), SSL_CTRL_MODE,
                         SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
    // Read-ahead takes a whole record, or more, with one system call instead of two (its header,
    // then its body). A record buffer larger than OpenSSL's default costs more than it saves: OpenSSL
    // moves the unread rest to the buffer's start before each record.
    OpenSsl.SSL_CTX_ctrl(ctx.get(), SSL_CTRL_SET_READ_AHEAD, 1, nullptr);
    // Each connection keeps the sessions its server offers (NewSessionCallback), for a later
    // connection to the same server to resume; OpenSSL's own client cache would keep them all.
    OpenSsl.SSL_CTX_ctrl(ctx.get(), SSL_CTRL_SET_SESS_CACHE_MODE,
                         SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE, nullptr);
    OpenSsl.SSL_CTX_set_default_verify_paths(ctx.get());
    if (!caFile.empty()) {
        const std::string cannot = "cannot use the trusted certificates in " + caFile + ": ";
        // OpenSSL says "system lib" for a file it cannot open; the system's reason says more.
        if (::access(caFile.c_str(), R_OK) != 0) {
            error = cannot + std::strerror(errno);
            return nullptr;
        }
        if (OpenSsl.SSL_CTX_load_verify_file(ctx.get(), caFile.c_str()) != 1) {
            error = cannot + ReasonText(OpenSsl.ERR_peek_last_error());
            OpenSsl.ERR_clear_error();
            return nullptr;
        }
    }
    // Whatever the default paths could not find is not an error: the extra file may be all.
    OpenSsl.ERR_clear_error();
    cache.Key = std::move(key);
    cache.Ctx = std::move(ctx);
    return cache.Ctx.get();
}

// OpenSSL reads and writes the descriptor through this instead of its own socket BIO, whose
// write() would raise SIGPIPE on a connection the peer has reset.
int DescriptorOf(BIO *bio)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(OpenSsl.BIO_get_data(bio)));
}

int BioWrite(BIO *bio, const char *data, size_t length, size_t *written)
{
    OpenSsl.BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    ssize_t n;
    do {
        n = ::send(DescriptorOf(bio), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
        *written = static_cast<size_t>(n);
        return 1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        OpenSsl.BIO_set_flags(bio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
    return 0;
}

int BioRead(BIO *bio, char *buffer, size_t length, size_t *count)
{
    OpenSsl.BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    ssize_t n;
    do {
        n = ::recv(DescriptorOf(bio), buffer, length, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        *count = static_cast<size_t>(n);
        return 1;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        OpenSsl.BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
    // 0 with no retry flag is the end of the stream.
    return 0;
}

long BioControl(BIO *, int command, long, void *)
{
    // Writes go straight to the descriptor: there is never anything to flush.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO *SocketBio(int fd)
{
    static BIO_METHOD *method = [] {
        BIO_METHOD *made =
            OpenSsl.BIO_meth_new(OpenSsl.BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "brisklet socket");
        OpenSsl.BIO_meth_set_write_ex(made, BioWrite);
        OpenSsl.BIO_meth_set_read_ex(made, BioRead);
        OpenSsl.BIO_meth_set_ctrl(made, BioControl);
        return made;
    }();
    BIO *bio = OpenSsl.BIO_new(method);
    if (bio != nullptr) {
        OpenSsl.BIO_set_data(bio, reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
        OpenSsl.BIO_set_init(bio, 1);
    }
    return bio;
}

bool IsAddress(const std::string &host)
{
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

std::string NameText(const GENERAL_NAME *name)
{
    if (name->type == GEN_DNS) {
        const ASN1_STRING *text = name->d.dNSName;
        return std::string(reinterpret_cast<const char *>(OpenSsl.ASN1_STRING_get0_data(text)),
                           static_cast<size_t>(OpenSsl.ASN1_STRING_length(text)));
    }
    if (name->type == GEN_IPADD) {
        const ASN1_OCTET_STRING *address = name->d.iPAddress;
        const int length = OpenSsl.ASN1_STRING_length(address);
        char text[INET6_ADDRSTRLEN] = {};
        const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : 0;
        if (family != 0 &&
            inet_ntop(family, OpenSsl.ASN1_STRING_get0_data(address), text, sizeof text) != nullptr)
            return text;
    }
    return {};
}

// The hosts a certificate is for: its subject alternative names, or its common name without any.
std::string NamesOf(X509 *certificate)
{
    std::vector<std::string> names;
    auto *altNames = static_cast<GENERAL_NAMES *>(
        OpenSsl.X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    // sk_GENERAL_NAME_num and _value are OPENSSL_sk_num and _value on the untyped stack.
    const auto *stack = reinterpret_cast<const OPENSSL_STACK *>(altNames);
    for (int i = 0; altNames != nullptr && i < OpenSsl.OPENSSL_sk_num(stack); ++i) {
        std::string name = NameText(static_cast<const GENERAL_NAME *>(OpenSsl.OPENSSL_sk_value(stack, i)));
        if (!name.empty())
            names.push_back(std::move(name));
    }
    OpenSsl.GENERAL_NAMES_free(altNames);
    if (names.empty()) {
        const X509_NAME *subject = OpenSsl.X509_get_subject_name(certificate);
        const int index = OpenSsl.X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        if (index >= 0) {
            const ASN1_STRING *cn =
                OpenSsl.X509_NAME_ENTRY_get_data(OpenSsl.X509_NAME_get_entry(subject, index));
            names.emplace_back(reinterpret_cast<const char *>(OpenSsl.ASN1_STRING_get0_data(cn)),
                               static_cast<size_t>(OpenSsl.ASN1_STRING_length(cn)));
        }
    }
    if (names.empty())
        return "no host";
    std::string text;
    for (size_t i = 0; i < names.size() && i < NamesShown; ++i)
        text += (i > 0 ? ", " : "") + names[i];
    if (names.size() > NamesShown)
        text += " and " + std::to_string(names.size() - NamesShown) + " more";
    return text;
}

std::string NameLine(const X509_NAME *name)
{
    BIO *bio = OpenSsl.BIO_new(OpenSsl.BIO_s_mem());
    if (bio == nullptr)
        return {};
    // RFC 2253 escapes control characters, so a hostile name cannot reach the log raw.
    OpenSsl.X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253);
    char *data = nullptr;
    const long length = OpenSsl.BIO_ctrl(bio, BIO_CTRL_INFO, 0, &data);
    std::string text(data, length > 0 ? static_cast<size_t>(length) : 0);
    OpenSsl.BIO_free(bio);
    return text;
}

} // namespace

TTlsSession::~TTlsSession()
{
    // A session exists only once OpenSSL has been loaded.
    OpenSsl.SSL_SESSION_free(Session);
}

std::unique_ptr<TTlsConnection> TTlsConnection::Start(int fd, const TTlsSettings &settings,
                                                      std::string &error)
{
    if (!LoadOpenSsl(error))
        return nullptr;
    SSL_CTX *ctx = ContextFor(settings.CAFile, error);
    if (ctx == nullptr)
        return nullptr;
    std::unique_ptr<TTlsConnection> tls(new TTlsConnection);
    tls->Ssl = OpenSsl.SSL_new(ctx);
    BIO *bio = tls->Ssl != nullptr ? SocketBio(fd) : nullptr;
    if (bio == nullptr) {
        error = HandshakeFailedText + ReasonText(OpenSsl.ERR_get_error());
        return nullptr;
    }
    // The session owns the BIO from here.
    OpenSsl.SSL_set_bio(tls->Ssl, bio, bio);
    OpenSsl.SSL_set_ex_data(tls->Ssl, 0, tls.get());
    OpenSsl.SSL_set_connect_state(tls->Ssl);
    // Set on the shared context each time: it costs the store of a pointer.
    OpenSsl.SSL_CTX_sess_set_new_cb(ctx, &TTlsConnection::NewSessionCallback);
    // A session the server no longer knows costs nothing: the handshake is then a full one.
    if (settings.Resume && OpenSsl.SSL_set_session(tls->Ssl, settings.Resume->Get()) != 1)
        OpenSsl.ERR_clear_error();
    std::string host = settings.HostName;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // "example.com." is the same host as "example.com" for the check and for SNI.
    if (host.size() > 1 && host.back() == '.')
        host.pop_back();
    tls->HostName = host;
    const bool address = IsAddress(host);
    // RFC 6066: SNI carries host names only, never a literal address.
    if (!address && !host.empty())
        OpenSsl.SSL_ctrl(tls->Ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, host.data());
    if (settings.Verify) {
        X509_VERIFY_PARAM *param = OpenSsl.SSL_get0_param(tls->Ssl);
        OpenSsl.X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        const int set = address ? OpenSsl.X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                : OpenSsl.X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
        if (set != 1 || host.empty()) {
            error = std::string(HandshakeFailedText) + "no valid host name to check the certificate against";
            return nullptr;
        }
        OpenSsl.SSL_set_verify(tls->Ssl, SSL_VERIFY_PEER, &TTlsConnection::VerifyCallback);
    } else {
        OpenSsl.SSL_set_verify(tls->Ssl, SSL_VERIFY_NONE, nullptr);
    }
    return tls;
}

TTlsConnection::~TTlsConnection()
{
    // The descriptor is the socket's; SSL_free frees the BIO but never closes it.
    OpenSsl.SSL_free(Ssl);
}

int TTlsConnection::VerifyCallback(int preverifyOk, X509_STORE_CTX *store)
{
    auto *ssl = static_cast<SSL *>(
        OpenSsl.X509_STORE_CTX_get_ex_data(store, OpenSsl.SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *self = ssl != nullptr ? static_cast<TTlsConnection *>(OpenSsl.SSL_get_ex_data(ssl, 0)) : nullptr;
    if (preverifyOk == 0 && self != nullptr && self->VerifyError == 0) {
        self->VerifyError = OpenSsl.X509_STORE_CTX_get_error(store);
        if (X509 *leaf = OpenSsl.X509_STORE_CTX_get0_cert(store))
            self->CertificateNames = NamesOf(leaf);
    }
    // The first fault ends the handshake: a later one would only hide it.
    return preverifyOk;
}

int TTlsConnection::NewSessionCallback(SSL *ssl, SSL_SESSION *session)
{
    auto *self = static_cast<TTlsConnection *>(OpenSsl.SSL_get_ex_data(ssl, 0));
    // A copy: OpenSSL marks a connection's session as not to be resumed when the connection is
    // freed without close_notify sent, which this side seldom sends before the server closes
    // (never on FTP's data connections); the server still decides whether it resumes the copy.
    SSL_SESSION *copy = self != nullptr ? OpenSsl.SSL_SESSION_dup(session) : nullptr;
    if (copy != nullptr)
        self->Offered = std::make_shared<TTlsSession>(copy);
    // 0: OpenSSL keeps (and frees) the reference it passed.
    return 0;
}

std::string TTlsConnection::VerifyFailureText() const
{
    switch (VerifyError) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "certificate is not valid yet";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return "certificate is not trusted (self-signed or unknown issuer)";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "certificate is for " + CertificateNames + ", not " + HostName;
    default:
        return std::string("certificate check failed: ") + OpenSsl.X509_verify_cert_error_string(VerifyError);
    }
}

TTlsResult TTlsConnection::Outcome(int rc, int savedErrno, const char *failurePrefix)
{
    switch (OpenSsl.SSL_get_error(Ssl, rc)) {
    case SSL_ERROR_WANT_READ:
        return TTlsResult::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return TTlsResult::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return TTlsResult::Closed;
    case SSL_ERROR_SYSCALL:
        if (savedErrno == 0)
            return TTlsResult::Dropped;
        FSystemError = WSocketErrorFromErrno(savedErrno);
        return TTlsResult::SystemFailed;
    default:
        break;
    }
    const unsigned long error = OpenSsl.ERR_peek_last_error();
    if (ERR_GET_LIB(error) == ERR_LIB_SSL && ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
        return TTlsResult::Dropped;
    FErrorText = failurePrefix + ReasonText(error);
    return TTlsResult::Failed;
}

TTlsResult TTlsConnection::Handshake()
{
    OpenSsl.ERR_clear_error();
    errno = 0;
    const int rc = OpenSsl.SSL_do_handshake(Ssl);
    if (rc == 1)
        return TTlsResult::Done;
    const TTlsResult result = Outcome(rc, errno, HandshakeFailedText);
    if (result == TTlsResult::Failed && VerifyError != 0)
        FErrorText = VerifyFailureText();
    return result;
}

TTlsResult TTlsConnection::Read(char *buffer, size_t length, size_t &count)
{
    count = 0;
    while (count < length) {
        OpenSsl.ERR_clear_error();
        errno = 0;
        size_t n = 0;
        const int rc = OpenSsl.SSL_read_ex(Ssl, buffer + count, length - count, &n);
        if (rc != 1)
            return Outcome(rc, errno, FailurePrefix);
        count += n;
    }
    return TTlsResult::Done;
}

TTlsResult TTlsConnection::Peek()
{
    OpenSsl.ERR_clear_error();
    errno = 0;
    char probe;
    size_t n = 0;
    const int rc = OpenSsl.SSL_peek_ex(Ssl, &probe, 1, &n);
    return rc == 1 ? TTlsResult::Done : Outcome(rc, errno, FailurePrefix);
}

TTlsResult TTlsConnection::Write(const char *data, size_t length, size_t &count)
{
    count = 0;
    while (count < length) {
        OpenSsl.ERR_clear_error();
        errno = 0;
        size_t n = 0;
        const int rc = OpenSsl.SSL_write_ex(Ssl, data + count, length - count, &n);
        if (rc != 1)
            return Outcome(rc, errno, FailurePrefix);
        count += n;
    }
    return TTlsResult::Done;
}

void TTlsConnection::SendCloseNotify()
{
    OpenSsl.ERR_clear_error();
    OpenSsl.SSL_shutdown(Ssl);
    OpenSsl.ERR_clear_error();
}

bool TTlsConnection::HasBufferedInput() const
{
    return OpenSsl.SSL_has_pending(Ssl) != 0;
}

bool TTlsConnection::Resumed() const
{
    return OpenSsl.SSL_session_reused(Ssl) == 1;
}

TTlsInfo TTlsConnection::Info() const
{
    TTlsInfo info;
    info.Version = OpenSsl.SSL_get_version(Ssl);
    info.Cipher = OpenSsl.SSL_CIPHER_get_name(OpenSsl.SSL_get_current_cipher(Ssl));
    if (X509 *certificate = OpenSsl.SSL_get0_peer_certificate(Ssl)) {
        info.Subject = NameLine(OpenSsl.X509_get_subject_name(certificate));
        info.Issuer = NameLine(OpenSsl.X509_get_issuer_name(certificate));
    }
    return info;
}
