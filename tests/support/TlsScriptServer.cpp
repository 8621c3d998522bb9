/*
 * Starts tls_server.py through TScriptProcess with the certificate, the key, the mode's name and
 * the path of a file holding the response.
 */
#include "support/TlsScriptServer.h"

#include "support/Files.h"

namespace {

QString ResponseFile(const QTemporaryDir &dir, const std::string &response)
{
    const QString path = dir.filePath(QStringLiteral("response"));
    WriteFile(path.toStdString(), response);
    return path;
}

// Indexed by TMode, so its order must match the enum's.
const char *const ModeNames[] = {"close-in-handshake", "stall", "notify", "drop"};

} // namespace

// Dir is declared before Script, so it already exists when ResponseFile writes into it during
// Script's construction.
TTlsScriptServer::TTlsScriptServer(TMode mode, const std::string &certificate, const std::string &key,
                                   const std::string &response)
    : Script("tls_server.py", {QString::fromStdString(certificate), QString::fromStdString(key),
                               QString::fromLatin1(ModeNames[mode]), ResponseFile(Dir, response)})
{}
