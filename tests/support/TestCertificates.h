#pragma once

#include <string>

// Certificates for TLS tests, made with the openssl command at first use in a temporary directory
// that goes away when the test program ends. Every server certificate shares one key (Key).
struct TTestCertificates
{
    std::string Dir;
    // The test CA, which nothing on the system trusts.
    std::string CAFile;
    std::string Key;
    // Signed by the test CA for IP:127.0.0.1, IP:::1 and DNS:localhost.
    std::string Server;
    // The same names and CA, valid only in January 2020.
    std::string Expired;
    // Signed by the test CA for DNS:other.example only.
    std::string OtherName;
    // For IP:127.0.0.1, IP:::1 and DNS:localhost, signed by its own key.
    std::string SelfSigned;
    // Why the certificates could not be made; empty when they were.
    std::string Error;
};

const TTestCertificates &TestCertificates();
