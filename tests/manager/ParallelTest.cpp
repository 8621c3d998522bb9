// Several transfers at once: entries start in list order as slots free up, each ends once with its
// own outcome, an abort reaches only the entry it names, and prompts come one at a time.
#include "ManagerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <mutex>
#include <set>
#include <thread>

#include "support/EventLoop.h"
#include "support/NginxServer.h"
#include "util/Fileroutines.h"

namespace {

// An HTTP server on 127.0.0.1 that sends each document slowly, in pieces, and counts how many
// connections it holds at once. A path it does not know gets a 404; a path under /auth/ asked
// without credentials gets a 401 that offers Basic.
class TSlowHttpServer
{
public:
    // Each document goes out in pieces of pieceSize bytes with pauseMs between them.
    TSlowHttpServer(std::map<std::string, std::string> documents, size_t pieceSize, int pauseMs)
        : Documents(std::move(documents))
        , PieceSize(pieceSize)
        , PauseMs(pauseMs)
    {
        ListenFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(ListenFd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            listen(ListenFd, 64) != 0 ||
            getsockname(ListenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ADD_FAILURE() << "the test server cannot listen";
        Port = ntohs(address.sin_port);
        Acceptor = std::thread([this] { AcceptLoop(); });
    }

    ~TSlowHttpServer()
    {
        Stopping = true;
        shutdown(ListenFd, SHUT_RDWR);
        close(ListenFd);
        Acceptor.join();
        for (std::thread &thread : Threads)
            thread.join();
    }

    TSlowHttpServer(const TSlowHttpServer &) = delete;
    TSlowHttpServer &operator=(const TSlowHttpServer &) = delete;

    std::string URL(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(Port) + path;
    }
    int MostAtOnce() const { return Most; }
    int Connections() const { return Accepted; }
    int Refusals() const { return Refused; }

private:
    void AcceptLoop()
    {
        for (;;) {
            const int fd = accept(ListenFd, nullptr, nullptr);
            if (fd < 0 || Stopping) {
                if (fd >= 0)
                    close(fd);
                return;
            }
            ++Accepted;
            std::lock_guard<std::mutex> guard(Lock);
            // A connection counts until the client has closed its end. The thread that served one
            // may be scheduled only after the client has moved on to the next, so the ends are
            // read here, where the next connection arrives: on loopback a close is queued at once.
            for (auto open = OpenFds.begin(); open != OpenFds.end();) {
                // An end closed (0) or reset (a client leaving an error page unread) is gone.
                char byte = 0;
                const ssize_t peeked = recv(*open, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                const bool gone = peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                open = gone ? OpenFds.erase(open) : std::next(open);
            }
            OpenFds.insert(fd);
            const int now = static_cast<int>(OpenFds.size());
            int most = Most;
            while (now > most && !Most.compare_exchange_weak(most, now)) {}
            Threads.emplace_back([this, fd] {
                Serve(fd);
                shutdown(fd, SHUT_WR);
                char rest[256];
                while (recv(fd, rest, sizeof(rest), 0) > 0) {}
                {
                    std::lock_guard<std::mutex> closing(Lock);
                    OpenFds.erase(fd);
                }
                close(fd);
            });
        }
    }

    void Serve(int fd)
    {
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return;
            request.append(buffer, static_cast<size_t>(got));
        }
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        const auto found = Documents.find(path);
        if (path.rfind("/auth/", 0) == 0 && request.find("\r\nAuthorization: Basic ") == std::string::npos) {
            const std::string answer = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"t\"\r\n"
                                       "Content-Length: 0\r\nConnection: close\r\n\r\n";
            send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ++Refused;
            return;
        }
        if (found == Documents.end()) {
            const std::string answer =
                "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
                "not found";
            send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            return;
        }
        const std::string &body = found->second;
        const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n";
        if (send(fd, header.data(), header.size(), MSG_NOSIGNAL) < 0)
            return;
        for (size_t at = 0; at < body.size() && !Stopping; at += PieceSize) {
            if (at > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
            const size_t count = std::min(PieceSize, body.size() - at);
            if (send(fd, body.data() + at, count, MSG_NOSIGNAL) < 0)
                return;
        }
    }

    const std::map<std::string, std::string> Documents;
    const size_t PieceSize;
    const int PauseMs;
    int ListenFd = -1;
    int Port = 0;
    std::atomic<bool> Stopping{false};
    std::set<int> OpenFds;
    std::atomic<int> Most{0};
    std::atomic<int> Accepted{0};
    std::atomic<int> Refused{0};
    std::mutex Lock;
    std::vector<std::thread> Threads;
    std::thread Acceptor;
};

std::string Body(int seed, size_t size)
{
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) % 251);
    return body;
}

TRunOptions Parallel(int slots)
{
    TRunOptions options;
    options.SimultaneousTransfers = slots;
    options.Retries = 0;
    // The size probe's own connection is no transfer; the servers here count transfers.
    options.LearnSizes = false;
    return options;
}

} // namespace

class ParallelTest : public ManagerTest
{
protected:
    // The outcome of each entry by index, from the ended events; an entry ending twice fails.
    std::map<int, TEntryOutcome> Outcomes()
    {
        std::map<int, TEntryOutcome> outcomes;
        for (const TEntryEndedEvent &ended : View.Ends)
            EXPECT_TRUE(outcomes.emplace(ended.Index, ended.Outcome).second) << "entry " << ended.Index;
        return outcomes;
    }
};

// Twelve entries, one of them missing on the server: never more than four connections, more than
// one at a time, every file whole, the missing one failed and the others transferred.
TEST_F(ParallelTest, FourSlotsFetchEveryFileWithItsOwnOutcome)
{
    std::map<std::string, std::string> documents;
    for (int i = 0; i < 12; ++i) {
        if (i != 5)
            documents["/f" + std::to_string(i)] = Body(i, 3000 + static_cast<size_t>(i) * 100);
    }
    TSlowHttpServer server(documents, 1000, 30);
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 12; ++i)
        entries.emplace_back(server.URL("/f" + std::to_string(i)), "");
    SetList(entries);

    Manager->BeginBatch(Parallel(4));
    ASSERT_TRUE(WaitForBatchEnd(20000));

    EXPECT_LE(server.MostAtOnce(), 4);
    EXPECT_GE(server.MostAtOnce(), 2) << "the entries ran one after the other";
    const std::map<int, TEntryOutcome> outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "f" + std::to_string(i);
        if (i == 5) {
            EXPECT_EQ(outcomes.at(i), eoFailed);
            EXPECT_EQ(Manager->StatusList()[5], "Failed!");
            EXPECT_FALSE(LocalFileExists(Dest + name));
        } else {
            EXPECT_EQ(outcomes.at(i), eoTransferred);
            EXPECT_EQ(ReadFile(Dest + name), documents.at("/" + name));
        }
    }
    // While several slots run, each line about an entry names it.
    EXPECT_FALSE(LogLinesStartingWith("[f3] ").empty());
    EXPECT_FALSE(LogLinesStartingWith("[f5] HTTP Request failed - 404").empty());
    ASSERT_EQ(View.BatchEnds.size(), 1u);
    EXPECT_EQ(View.BatchEnds[0].Transferred, 11);
    EXPECT_EQ(View.BatchEnds[0].Failed, 1);
    // The whole batch's figures end with every file counted.
    ASSERT_FALSE(View.Figures.empty());
    EXPECT_EQ(View.Figures.back().FilesDone, 12);
    EXPECT_EQ(View.Figures.back().FilesTotal, 12);
}

// Abort Transfer stops the selected running entry, or the earliest one when none is selected;
// the others go on to the end.
TEST_F(ParallelTest, AbortStopsOneEntryAndLeavesTheOthersRunning)
{
    std::map<std::string, std::string> documents;
    for (int i = 0; i < 4; ++i)
        documents["/g" + std::to_string(i)] = Body(i, 20000);
    TSlowHttpServer server(documents, 1000, 40);
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 4; ++i)
        entries.emplace_back(server.URL("/g" + std::to_string(i)), "");
    SetList(entries);

    Manager->BeginBatch(Parallel(4));
    ASSERT_TRUE(WaitFor([this] { return View.Starts.size() == 4; }));
    EXPECT_EQ(Manager->RunningEntries(), (std::vector<int>{0, 1, 2, 3}));
    View.Selection = {2};
    Manager->btnAbortTransferClick();
    View.Selection = {};
    Manager->btnAbortTransferClick();
    ASSERT_TRUE(WaitForBatchEnd(20000));

    const std::map<int, TEntryOutcome> outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes.at(0), eoAborted);
    EXPECT_EQ(outcomes.at(1), eoTransferred);
    EXPECT_EQ(outcomes.at(2), eoAborted);
    EXPECT_EQ(outcomes.at(3), eoTransferred);
    EXPECT_EQ(ReadFile(Dest + "g1"), documents.at("/g1"));
    EXPECT_EQ(ReadFile(Dest + "g3"), documents.at("/g3"));
    EXPECT_EQ(Manager->StatusList()[0], "Aborted");
    EXPECT_EQ(Manager->StatusList()[2], "Aborted");
}

// Two entries whose local files exist: the second is asked about only once the first prompt is
// answered, no entry starts while a prompt is open, and the entry already running goes on.
TEST_F(ParallelTest, PromptsComeOneAtATimeWhileOtherSlotsTransfer)
{
    const std::map<std::string, std::string> documents = {
        {"/long", Body(1, 30000)}, {"/a", Body(2, 2000)}, {"/b", Body(3, 2000)}, {"/c", Body(4, 2000)}};
    TSlowHttpServer server(documents, 1000, 30);
    WriteFile(Dest + "a", "old a");
    WriteFile(Dest + "b", "old b");
    SetList(
        {{server.URL("/long"), ""}, {server.URL("/a"), ""}, {server.URL("/b"), ""}, {server.URL("/c"), ""}});
    View.FileExistsAnswers = {fxReplace, fxSkip};
    bool longMoved = false;
    size_t promptsSeen = 0;
    bool laterStarted = false;
    bool running = false;
    View.DuringPrompt = [&] {
        running = Manager->BatchRunning();
        // The first prompt stays open while the long entry's data keeps coming.
        const size_t before = View.Progress.size();
        longMoved = WaitFor([&] {
            return std::count_if(View.Progress.begin() + static_cast<std::ptrdiff_t>(before),
                                 View.Progress.end(),
                                 [](const TEntryProgressEvent &event) { return event.Index == 0; }) >= 3;
        });
        promptsSeen = View.FileExistsPrompts.size();
        laterStarted = std::any_of(View.Steps.begin(), View.Steps.end(),
                                   [](const TEntryStepEvent &step) { return step.Index >= 2; });
    };

    Manager->BeginBatch(Parallel(3));
    ASSERT_TRUE(WaitForBatchEnd(20000));

    EXPECT_TRUE(running) << "the batch did not count as running while an entry ran";
    EXPECT_TRUE(longMoved) << "the running entry stalled while the prompt was open";
    EXPECT_EQ(promptsSeen, 1u) << "a second prompt opened over the first";
    EXPECT_FALSE(laterStarted) << "an entry behind the prompt started while it was open";
    EXPECT_EQ(View.FileExistsPrompts, (std::vector<std::string>{Dest + "a", Dest + "b"}));
    const std::map<int, TEntryOutcome> outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes.at(0), eoTransferred);
    EXPECT_EQ(outcomes.at(1), eoTransferred);
    EXPECT_EQ(outcomes.at(2), eoSkipped);
    EXPECT_EQ(outcomes.at(3), eoTransferred);
    EXPECT_EQ(ReadFile(Dest + "long"), documents.at("/long"));
    EXPECT_EQ(ReadFile(Dest + "a"), documents.at("/a"));
    EXPECT_EQ(ReadFile(Dest + "b"), "old b");
    EXPECT_EQ(ReadFile(Dest + "c"), documents.at("/c"));
}

// A 401 that comes while another entry's question is open waits for it to close, while the other
// transfer goes on; the entry then gets its own question and arrives with the credentials given.
TEST_F(ParallelTest, ACredentialPromptWaitsForTheOpenOne)
{
    const std::map<std::string, std::string> documents = {
        {"/auth/p1", Body(2, 2000)}, {"/long", Body(1, 30000)}, {"/a", Body(3, 2000)}};
    TSlowHttpServer server(documents, 1000, 30);
    WriteFile(Dest + "a", "old a");
    SetList({{server.URL("/auth/p1"), ""}, {server.URL("/long"), ""}, {server.URL("/a"), ""}});
    View.FileExistsAnswers = {fxReplace};
    View.Authorizations = {{true, "jo", "secret"}};
    bool refusalSeen = false;
    int promptsMeanwhile = -1;
    View.DuringPrompt = [&] {
        refusalSeen = WaitFor([&] { return Logged("[p1] HTTP Authorization Needed."); });
        // Some more of the long entry, so that a question asked at once would have come by now.
        const size_t before = View.Progress.size();
        WaitFor([&] {
            return std::count_if(View.Progress.begin() + static_cast<std::ptrdiff_t>(before),
                                 View.Progress.end(),
                                 [](const TEntryProgressEvent &event) { return event.Index == 1; }) >= 2;
        });
        promptsMeanwhile = View.AuthorizationPrompts;
    };

    Manager->BeginBatch(Parallel(3));
    ASSERT_TRUE(WaitForBatchEnd(20000));

    EXPECT_TRUE(refusalSeen);
    EXPECT_EQ(promptsMeanwhile, 0) << "the credentials were asked over the open question";
    EXPECT_EQ(View.AuthorizationPrompts, 1);
    const std::map<int, TEntryOutcome> outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(outcomes.at(i), eoTransferred) << i;
    EXPECT_EQ(ReadFile(Dest + "p1"), documents.at("/auth/p1"));
    EXPECT_EQ(ReadFile(Dest + "a"), documents.at("/a"));
}

// Entries of one local name never write one file at once: the later waits for the earlier and
// then meets its file as in a sequential batch.
TEST_F(ParallelTest, EntriesOfOneNameTakeTurns)
{
    const std::map<std::string, std::string> documents = {{"/x/same", Body(1, 8000)},
                                                          {"/y/same", Body(2, 8000)}};
    TSlowHttpServer server(documents, 1000, 20);
    SetList({{server.URL("/x/same"), ""}, {server.URL("/y/same"), ""}});
    View.FileExistsAnswers = {fxRename};

    Manager->BeginBatch(Parallel(2));
    ASSERT_TRUE(WaitForBatchEnd(20000));

    EXPECT_EQ(server.MostAtOnce(), 1);
    EXPECT_EQ(View.FileExistsPrompts, (std::vector<std::string>{Dest + "same"}));
    EXPECT_EQ(ReadFile(Dest + "same"), documents.at("/x/same"));
    EXPECT_EQ(ReadFile(Dest + "same.1"), documents.at("/y/same"));
}

// Ten entries on one nginx with two slots: each slot keeps its connection for its next entry, so
// nginx, which answers here with the number of the connection, sees at most two.
TEST_F(ParallelTest, EntriesOnOneServerShareEachSlotsConnection)
{
    TNginxServer nginx;
    nginx.ServerConfig = "location /c/ { return 200 \"$connection\"; }";
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 1; i <= 10; ++i)
        entries.emplace_back(nginx.BaseURL() + "/c/" + std::to_string(i), "");
    SetList(entries);

    Manager->BeginBatch(Parallel(2));
    ASSERT_TRUE(WaitForBatchEnd(20000));

    const std::map<int, TEntryOutcome> outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 10u);
    std::set<std::string> connections;
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(outcomes.at(i - 1), eoTransferred);
        const std::string number = ReadFile(Dest + std::to_string(i));
        EXPECT_FALSE(number.empty());
        connections.insert(number);
    }
    EXPECT_LE(connections.size(), 2u);
}
