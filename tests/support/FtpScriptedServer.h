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

// A scripted FTP server on 127.0.0.1 for the client's tests. It runs in a background thread, greets,
// answers each command from a table keyed by the command's verb, records the command lines it
// receives, and plays the server's side of transfers: it connects to the address the client
// announced with PORT, or accepts on the port its last passive answer named, sends or receives the
// data and closes the data connection before or after its final reply. Sessions are served one
// after the other until the server is destroyed.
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

    int Port() const { return ListenPort; }
    // Command lines received, without CR LF, over all sessions.
    std::vector<std::string> Transcript() const;
    // Verbs only ("USER", "PASS" ...).
    std::vector<std::string> Verbs() const;
    // Bytes received over upload data connections.
    std::string Uploaded() const;
    // Waits (bounded) until the server has finished its current session.
    bool WaitSessionsDone(int count, int timeoutMs = 5000) const;

private:
    void Run();
    void Serve(int control);
    void Transfer(int control, const std::string &verb, const Answer &answer);
    int ConnectData(const std::string &from);
    // The data connection of a transfer: accepted on the passive port when one is open, else made
    // towards the client's PORT. -1 when none came.
    int OpenData();
    void OpenPassive(Answer &answer);
    void ClosePassive();
    bool WriteAll(int fd, const std::string &bytes);
    bool ReadLine(int fd, std::string &buffer, std::string &line);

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
};
