/*
 * Builds a test CA and server certificates once per test program. It writes a shell script of
 * openssl commands into a fresh /tmp directory and runs it there. TestCertificates holds the
 * result in a function-local static, so the script runs on the first call only, and the directory
 * is removed when statics are destroyed at exit. On failure, Error carries the script's combined
 * output and every path stays empty.
 */
#include "support/TestCertificates.h"

#include <cstdlib>
#include <filesystem>

#include "support/Files.h"

namespace {

// Elliptic-curve keys take milliseconds where RSA keys take up to a second.
constexpr const char *MakeScript = R"(set -e
key="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $key -keyout ca.key -out ca.pem -days 3650 \
    -subj "/O=Brisklet Tests/CN=Brisklet Test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
openssl req $key -keyout server.key -out server.csr -subj "/O=Brisklet Tests/CN=localhost"
printf 'subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > local.ext
printf 'subjectAltName=DNS:other.example\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > other.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 3650 -extfile local.ext -out server.pem
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 3 -days 3650 -extfile other.ext -out other.pem
openssl x509 -req -in server.csr -key server.key -set_serial 4 -days 3650 -extfile local.ext -out selfsigned.pem
# Only "openssl ca" takes a start and end date in the past.
printf '[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\ndefault_md=sha256\npolicy=any\nunique_subject=no\n[any]\ncommonName=supplied\n' > ca.cnf
: > index.txt
echo 05 > serial
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in server.csr -out expired.pem -notext \
    -startdate 20200101000000Z -enddate 20200201000000Z -extfile local.ext
)";

// Every certificate is issued from the one request server.csr, so all share server.key. The
// self-signed one is signed by that same key rather than by the CA.
struct TMadeCertificates : TTestCertificates
{
    TMadeCertificates()
    {
        char pattern[] = "/tmp/brisklet-certs-XXXXXX";
        // mkdtemp replaces the XXXXXX in pattern in place, which is why pattern then serves as the
        // directory name.
        if (::mkdtemp(pattern) == nullptr) {
            Error = "cannot make a temporary directory for the certificates";
            return;
        }
        Dir = pattern;
        WriteFile(Dir + "/make.sh", MakeScript);
        // set -e stops the script at the first failing command. Both stdout and stderr go to
        // make.log, which is then quoted in Error.
        const std::string command = "cd '" + Dir + "' && sh make.sh > make.log 2>&1";
        if (std::system(command.c_str()) != 0) {
            Error = "openssl could not make the test certificates: " + ReadFile(Dir + "/make.log");
            return;
        }
        // These paths are only filled in after the script succeeded, so after a failure they stay
        // empty.
        CAFile = Dir + "/ca.pem";
        Key = Dir + "/server.key";
        Server = Dir + "/server.pem";
        Expired = Dir + "/expired.pem";
        OtherName = Dir + "/other.pem";
        SelfSigned = Dir + "/selfsigned.pem";
    }
    ~TMadeCertificates()
    {
        std::error_code ignored;
        // Dir is empty when mkdtemp failed, and then there is nothing to remove.
        if (!Dir.empty())
            std::filesystem::remove_all(Dir, ignored);
    }
};

} // namespace

const TTestCertificates &TestCertificates()
{
    static const TMadeCertificates certificates;
    return certificates;
}
