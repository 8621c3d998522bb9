#pragma once

// OpenSSL, loaded when the first TLS session starts rather than by the dynamic loader at every
// start of a program: its relocations cost about a millisecond of CPU per start, and most runs
// fetch plain http:// and ftp:// only. The table holds exactly the functions TlsConnection.cpp
// calls, each with the type OpenSSL's headers give it, so a wrong signature does not compile.
// OpenSSL's function-like macros call other functions behind the name (SSL_CTX_set_mode is
// SSL_CTX_ctrl, BIO_set_retry_read is BIO_set_flags, sk_..._num is OPENSSL_sk_num): their code
// calls those through the table instead.

#include <string>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#define BRISKLET_OPENSSL_FUNCTIONS(F)                                                                        \
    F(ASN1_STRING_get0_data)                                                                                 \
    F(ASN1_STRING_length)                                                                                    \
    F(BIO_clear_flags)                                                                                       \
    F(BIO_ctrl)                                                                                              \
    F(BIO_free)                                                                                              \
    F(BIO_get_data)                                                                                          \
    F(BIO_get_new_index)                                                                                     \
    F(BIO_meth_new)                                                                                          \
    F(BIO_meth_set_ctrl)                                                                                     \
    F(BIO_meth_set_read_ex)                                                                                  \
    F(BIO_meth_set_write_ex)                                                                                 \
    F(BIO_new)                                                                                               \
    F(BIO_s_mem)                                                                                             \
    F(BIO_set_data)                                                                                          \
    F(BIO_set_flags)                                                                                         \
    F(BIO_set_init)                                                                                          \
    F(ERR_clear_error)                                                                                       \
    F(ERR_get_error)                                                                                         \
    F(ERR_peek_last_error)                                                                                   \
    F(ERR_reason_error_string)                                                                               \
    F(GENERAL_NAMES_free)                                                                                    \
    F(OPENSSL_init_ssl)                                                                                      \
    F(OPENSSL_sk_num)                                                                                        \
    F(OPENSSL_sk_value)                                                                                      \
    F(SSL_CIPHER_get_name)                                                                                   \
    F(SSL_CTX_ctrl)                                                                                          \
    F(SSL_CTX_free)                                                                                          \
    F(SSL_CTX_load_verify_file)                                                                              \
    F(SSL_CTX_new)                                                                                           \
    F(SSL_CTX_set_default_verify_paths)                                                                      \
    F(SSL_CTX_sess_set_new_cb)                                                                               \
    F(SSL_CTX_set_options)                                                                                   \
    F(SSL_ctrl)                                                                                              \
    F(SSL_do_handshake)                                                                                      \
    F(SSL_free)                                                                                              \
    F(SSL_get0_param)                                                                                        \
    F(SSL_get0_peer_certificate)                                                                             \
    F(SSL_get_current_cipher)                                                                                \
    F(SSL_get_error)                                                                                         \
    F(SSL_get_ex_data)                                                                                       \
    F(SSL_get_ex_data_X509_STORE_CTX_idx)                                                                    \
    F(SSL_get_version)                                                                                       \
    F(SSL_has_pending)                                                                                       \
    F(SSL_SESSION_dup)                                                                                       \
    F(SSL_SESSION_free)                                                                                      \
    F(SSL_new)                                                                                               \
    F(SSL_peek_ex)                                                                                           \
    F(SSL_read_ex)                                                                                           \
    F(SSL_set_bio)                                                                                           \
    F(SSL_set_connect_state)                                                                                 \
    F(SSL_session_reused)                                                                                    \
    F(SSL_set_ex_data)                                                                                       \
    F(SSL_set_session)                                                                                       \
    F(SSL_set_verify)                                                                                        \
    F(SSL_shutdown)                                                                                          \
    F(SSL_write_ex)                                                                                          \
    F(TLS_client_method)                                                                                     \
    F(X509_NAME_ENTRY_get_data)                                                                              \
    F(X509_NAME_get_entry)                                                                                   \
    F(X509_NAME_get_index_by_NID)                                                                            \
    F(X509_NAME_print_ex)                                                                                    \
    F(X509_STORE_CTX_get0_cert)                                                                              \
    F(X509_STORE_CTX_get_error)                                                                              \
    F(X509_STORE_CTX_get_ex_data)                                                                            \
    F(X509_VERIFY_PARAM_set1_host)                                                                           \
    F(X509_VERIFY_PARAM_set1_ip_asc)                                                                         \
    F(X509_VERIFY_PARAM_set_hostflags)                                                                       \
    F(X509_get_ext_d2i)                                                                                      \
    F(X509_get_issuer_name)                                                                                  \
    F(X509_get_subject_name)                                                                                 \
    F(X509_verify_cert_error_string)

struct TOpenSsl
{
#define BRISKLET_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
    BRISKLET_OPENSSL_FUNCTIONS(BRISKLET_OPENSSL_POINTER)
#undef BRISKLET_OPENSSL_POINTER
};

// The start of the reason a TLS session fails with when OpenSSL cannot be loaded.
constexpr const char *TlsUnavailableText = "TLS is not available: ";

// Loads and initialises OpenSSL once per process, from whichever thread comes first. False, with
// the reason in error, when the library or one of the functions is missing; a later call tries
// again (looking for a file that is not there costs little).
bool LoadOpenSsl(std::string &error);

// The functions, valid on a thread once its own call of LoadOpenSsl has succeeded.
extern const TOpenSsl &OpenSsl;

// Sets the file dlopen is given for libssl and returns the one it replaces; a test names one that
// does not exist to see TLS fail as on a system without OpenSSL. No effect once OpenSSL is loaded.
std::string SetOpenSslLibraryFile(std::string file);
