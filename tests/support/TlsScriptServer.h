#pragma once

#include <string>
#include <vector>

#include <QTemporaryDir>

#include "support/ScriptProcess.h"

// A scripted TLS server on 127.0.0.1 (tls_server.py, Python's ssl module) for the cases a real
// server does not show on request: a close in the middle of the handshake, a handshake that never
// gets an answer, and a response ended with or without close_notify. Every connection is served
// the same way; the destructor stops the server by its process id.
class TTlsScriptServer
{
public:
    enum TMode
    {
        // Reads the client's first handshake bytes, then closes the TCP connection.
        tsCloseInHandshake,
        // Accepts and never answers.
        tsStall,
        // Completes the handshake, reads the request head, sends Response, ends with close_notify.
        tsNotify,
        // The same, but closes the TCP connection without close_notify.
        tsDrop,
    };

    // Starts the server with a certificate and its key; Port() is 0 and Error() says why when it
    // could not start.
    TTlsScriptServer(TMode mode, const std::string &certificate, const std::string &key,
                     const std::string &response = {});

    int Port() const { return Script.Port(); }
    const std::string &Error() const { return Script.Error(); }
    // What the server reported so far, one line per event ("request 18 bytes", "done",
    // "handshake failed: ...").
    std::vector<std::string> Events() { return Script.Events(); }

private:
    // Holds the response file; made before the script starts.
    QTemporaryDir Dir;
    TScriptProcess Script;
};
