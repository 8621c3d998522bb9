// The scripted FTP server's TLS (RFC 4217), on OpenSSL: a test that enables it links OpenSSL.
#include "support/FtpScriptedTls.h"

#include <stdexcept>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "support/FtpScriptedServer.h"

namespace {

SSL *Session(void *session)
{
    return static_cast<SSL *>(session);
}

// Creates a new SSL from the shared context for each connection. A failed handshake clears the
// error queue, frees the SSL and returns null, which AcceptTls reports as failure.
void *Accept(void *context, int fd)
{
    SSL *ssl = SSL_new(static_cast<SSL_CTX *>(context));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1)
        return ssl;
    ERR_clear_error();
    SSL_free(ssl);
    return nullptr;
}

// Bytes already decrypted inside OpenSSL, which a poll on the socket cannot see.
bool Pending(void *session)
{
    return SSL_pending(Session(session)) > 0;
}

ssize_t Read(void *session, char *buffer, std::size_t length)
{
    const int n = SSL_read(Session(session), buffer, static_cast<int>(length));
    if (n > 0)
        return n;
    const int error = SSL_get_error(Session(session), n);
    ERR_clear_error();
    // 0 only for a close_notify; any other end, including a connection cut short, gives -1.
    return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

ssize_t Write(void *session, const char *data, std::size_t length)
{
    const int n = SSL_write(Session(session), data, static_cast<int>(length));
    if (n <= 0)
        ERR_clear_error();
    return n;
}

void End(void *session, bool notify)
{
    // Without notify, no close_notify is sent and the connection just ends, which is the DropTls
    // case.
    if (notify)
        SSL_shutdown(Session(session));
    ERR_clear_error();
    SSL_free(Session(session));
}

bool Resumed(void *session)
{
    return SSL_session_reused(Session(session)) == 1;
}

void FreeContext(void *context)
{
    SSL_CTX_free(static_cast<SSL_CTX *>(context));
}

// Positional: the order must follow the fields of TScriptedTlsOps.
constexpr TScriptedTlsOps OpenSslOps = {Accept, Pending, Read, Write, End, Resumed, FreeContext};

} // namespace

void TFtpScriptedServer::EnableTls(const std::string &certificate, const std::string &key, bool implicit)
{
    SSL_CTX *context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        // SSL_CTX_free accepts null, so a failed SSL_CTX_new takes the same path.
        SSL_CTX_free(context);
        throw std::runtime_error("scripted FTP server cannot use the certificate " + certificate);
    }
    static const unsigned char id[] = "brisklet-ftp-tests";
    // sizeof id - 1 leaves out the terminating NUL. Sessions are tied to this context, so a data
    // connection can resume the control connection's session.
    SSL_CTX_set_session_id_context(context, id, sizeof id - 1);
    // Calling this a second time frees the earlier context.
    if (Tls != nullptr)
        Tls->FreeContext(TlsContext);
    Tls = &OpenSslOps;
    TlsContext = context;
    ImplicitTls = implicit;
    Answer auth("234 Proceed with negotiation.\r\n");
    auth.StartTls = true;
    Answers["AUTH"] = auth;
    Answers["PBSZ"] = "200 PBSZ=0\r\n";
    Answer prot("200 PROT now Private.\r\n");
    prot.ProtectData = true;
    Answers["PROT"] = prot;
}
