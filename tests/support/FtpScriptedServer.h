#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TStalledListener;
struct TScriptedPeer;
struct TScriptedTlsOps;

// A scripted FTP server on 127.0.0.1 for the client's tests. It runs in a background thread, greets,
// answers each command from a table keyed by the command's verb, records the command lines it
// receives, and plays the server's side of transfers: it connects to the address the client
// announced with PORT, or accepts on the port its last passive answer named, sends or receives the
// data and closes the data connection before or after its final reply. Sessions are served one
// after the other until the server is destroyed. With a certificate it speaks TLS (RFC 4217) where
// its answers say so.
class TFtpScriptedServer
{
public:
    struct Answer
    {
        // Written as separate pieces with a pause between them, so that they arrive in separate reads.
        std::vector<std::string> Pieces;
        // Close the control connection after writing the pieces.
        bool CloseControl = false;

        // Transfers (RETR, LIST, NLST, STOR, APPE): the pieces above are the preliminary reply
        // (e.g. "150 ..."); then the data connection, then Final.
        bool ConnectData = true;
        std::string Data; // sent on a download
        std::string Final = "226 Transfer complete.\r\n";
        bool FinalBeforeDataClose = false;
        // Keep the data connection open after sending Data until the client closes it.
        bool HoldData = false;
        // Connect, send Data and close the data connection before writing the pieces (a download
        // only), as the client may see it when it reads the data connection first.
        bool DataBeforePreliminary = false;
        // Before the real data connection, connect once from this address (e.g. "127.0.0.2")
        // and try to send WrongPeerData on it.
        std::string WrongPeerFrom;
        std::string WrongPeerData = "INJECTED";

        // A passive answer (PASV, EPSV): listen on 127.0.0.1 for the next data connection; "{port}",
        // "{p1}" and "{p2}" in the pieces stand for its port and its two bytes.
        bool OpenPassive = false;
        // The port named is one whose connections never complete.
        bool PassiveStuck = false;

        // TLS, after the pieces have been written: the control connection speaks TLS from here
        // (AUTH's 234), or the server reads the client's first handshake bytes and closes the
        // connection instead, or the data connections of the session speak TLS (PROT P's 200).
        bool StartTls = false;
        bool BreakTls = false;
        bool ProtectData = false;
        // A download over a TLS data connection ends without close_notify: as a connection cut
        // short by someone on the way would.
        bool DropTls = false;

        Answer() = default;
        Answer(std::string reply) { Pieces.push_back(std::move(reply)); }
        Answer(const char *reply) { Pieces.emplace_back(reply); }
    };

    TFtpScriptedServer();
    ~TFtpScriptedServer();
    TFtpScriptedServer(const TFtpScriptedServer &) = delete;
    TFtpScriptedServer &operator=(const TFtpScriptedServer &) = delete;

    // The table; set it before the client connects. Unknown verbs are answered "502 Not here.".
    Answer Greeting = Answer("220 Scripted FTP ready.\r\n");
    std::map<std::string, Answer> Answers;
    // Answers given once each, in this order, to the first commands of their verb over all
    // sessions; Answers applies after them.
    std::map<std::string, std::vector<Answer>> AnswersInTurn;

    // The usual login, directory, type, size, port and quit answers of a friendly server, with
    // RETR sending `data`.
    void SetFriendly(const std::string &data);
    // The certificate (and its key) of TLS; set before the client connects. AUTH TLS, PBSZ and
    // PROT P are then answered as a server that offers TLS does; implicit starts each session with
    // the handshake, before the greeting. Defined in FtpScriptedTls.cpp: a test program that calls
    // it links OpenSSL.
    void EnableTls(const std::string &certificate, const std::string &key, bool implicit = false);

    int Port() const { return ListenPort; }
    // Command lines received, without CR LF, over all sessions.
    std::vector<std::string> Transcript() const;
    // Verbs only ("USER", "PASS" ...).
    std::vector<std::string> Verbs() const;
    // Bytes received over upload data connections.
    std::string Uploaded() const;
    // Waits (bounded) until the server has finished its current session.
    bool WaitSessionsDone(int count, int timeoutMs = 5000) const;
    // For each TLS data connection, in order: whether its handshake resumed a session.
    std::vector<bool> DataResumed() const;

private:
    void Run();
    void Serve(TScriptedPeer &control);
    void Transfer(TScriptedPeer &control, const std::string &verb, const Answer &answer);
    // After an answer's pieces: what it asks of TLS. False when the session is over.
    bool AfterAnswer(TScriptedPeer &control, const Answer &answer);
    int ConnectData(const std::string &from);
    // The data connection of a transfer: accepted on the passive port when one is open, else made
    // towards the client's PORT; TLS once PROT P was answered. Not open when none came.
    void OpenData(TScriptedPeer &data);
    void OpenPassive(Answer &answer);
    void ClosePassive();
    bool WriteAll(TScriptedPeer &peer, const std::string &bytes);
    bool ReadLine(TScriptedPeer &peer, std::string &buffer, std::string &line);
    // The server's side of a handshake; false when it failed.
    bool AcceptTls(TScriptedPeer &peer);

    int ListenFd = -1;
    int ListenPort = 0;
    std::atomic<bool> Stopping{false};
    std::thread Thread;
    mutable std::mutex Lock;
    mutable std::condition_variable Changed;
    std::vector<std::string> Lines;
    std::string UploadBytes;
    int SessionsDone = 0;
    std::string DataHost;
    int DataPort = 0;
    int PassiveFd = -1;
    std::unique_ptr<TStalledListener> Stuck;
    const TScriptedTlsOps *Tls = nullptr;
    void *TlsContext = nullptr;
    bool ImplicitTls = false;
    // PROT P was answered in this session.
    bool DataProtected = false;
    std::vector<bool> Resumed;
};
