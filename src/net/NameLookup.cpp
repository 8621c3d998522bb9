/*
 * Runs each host-name lookup on a detached thread and brings the answer back through a queued call
 * on a QObject the lookup owns, so the answer runs in the event loop of the thread that made the
 * lookup. Start gives each lookup a new generation number and hands the thread a shared record
 * holding the receiver and the owner. The thread posts its answer under that record's lock.
 * Deliver then drops any answer whose number is stale or that arrives when nothing is pending. The
 * resolver used is the one SetHostResolver stored, else SystemResolve, which maps getaddrinfo
 * failures to Winsock numbers and keeps each address text once.
 */
#include "net/NameLookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include "net/SocketAddress.h"
#include "net/WSocket.h"
#include "util/AppException.h"

namespace {

// One resolver for the process, made on first use; it stays empty until SetHostResolver stores
// one, and Start reads it at the moment a lookup begins.
THostResolver &CustomResolver()
{
    static THostResolver resolver;
    return resolver;
}

// A temporary failure becomes WSATRY_AGAIN; an unknown name (or no data, or no address in the
// family, where the system defines those codes) becomes WSAHOST_NOT_FOUND; anything else becomes
// WSANO_RECOVERY.
int LookupError(int rc)
{
    switch (rc) {
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return WSAHOST_NOT_FOUND;
    default:
        return WSANO_RECOVERY;
    }
}

bool IsAscii(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

THostAddresses SystemResolve(const std::string &hostName)
{
    // Name servers know international names only in their ASCII form (RFC 5891).
    std::string name = hostName;
    if (!IsAscii(name)) {
        name = QUrl::toAce(QString::fromUtf8(hostName.data(), static_cast<qsizetype>(hostName.size())))
                   .toStdString();
        // An empty conversion means the name has no ASCII form, reported as a name not found.
        if (name.empty())
            return {WSAHOST_NOT_FOUND, {}};
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // SOCK_STREAM keeps getaddrinfo from listing each address once per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0)
        return {LookupError(rc), {}};
    THostAddresses result;
    // The same address can come back in several entries; each text is kept once, in the order
    // first seen, and entries AddressText cannot show (empty text) are skipped.
    for (const addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
        const std::string text = AddressText(entry->ai_addr);
        if (!text.empty() &&
            std::find(result.Addresses.begin(), result.Addresses.end(), text) == result.Addresses.end())
            result.Addresses.push_back(text);
    }
    freeaddrinfo(found);
    // A lookup that succeeds but yields nothing usable is reported as WSANO_DATA.
    if (result.Addresses.empty())
        result.Error = WSANO_DATA;
    return result;
}

void SetHostResolver(THostResolver resolver)
{
    CustomResolver() = std::move(resolver);
}

// What the lookup's thread shares with its owner: the receiver to post the answer to, cleared
// under the lock when the owner goes, so that a late answer is never posted to a dead object.
struct TNameLookup::TShared
{
    std::mutex Lock;
    QObject *Receiver = nullptr;
    TNameLookup *Owner = nullptr;
};

TNameLookup::TNameLookup()
    : Shared(std::make_shared<TShared>())
    , Receiver(std::make_unique<QObject>())
{
    Shared->Receiver = Receiver.get();
    Shared->Owner = this;
}

TNameLookup::~TNameLookup()
{
    // Taking the lock waits out a post in progress on the worker thread, so no call can be queued
    // on Receiver once this returns.
    std::lock_guard<std::mutex> guard(Shared->Lock);
    Shared->Receiver = nullptr;
    Shared->Owner = nullptr;
    // Answers already posted go with the receiver.
}

void TNameLookup::Start(const std::string &hostName, TAnswer answer)
{
    // An example: Start("a") takes 1 and Start("b") takes 2, so a late answer for "a" still
    // carries 1 and Deliver ignores it.
    const uint64_t generation = ++Generation;
    Answer = std::move(answer);
    FPending = true;
    // The resolver is copied here, so a later SetHostResolver does not touch this lookup.
    THostResolver resolver = CustomResolver() ? CustomResolver() : THostResolver(SystemResolve);
    const auto post = [](const std::shared_ptr<TShared> &shared, uint64_t number, THostAddresses found) {
        std::lock_guard<std::mutex> guard(shared->Lock);
        if (shared->Receiver == nullptr)
            return;
        TNameLookup *owner = shared->Owner;
        // The queued lambda calls owner directly; this is sound because it can run only while
        // Receiver exists, and Receiver is a member of that owner.
        QMetaObject::invokeMethod(
            shared->Receiver,
            [owner, number, found = std::move(found)] {
                CallGuarded([&] { owner->Deliver(number, found); });
            },
            Qt::QueuedConnection);
    };
    try {
        // The thread holds its own reference to the shared record, so the record outlives the
        // owner, and it works on copies of the name and resolver.
        std::thread([shared = Shared, generation, hostName, resolver = std::move(resolver), post] {
            THostAddresses found;
            try {
                found = resolver(hostName);
            } catch (...) {
                // A resolver that throws still answers, so the lookup never stays pending.
                found = {WSANO_RECOVERY, {}};
            }
            post(shared, generation, std::move(found));
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the lookup fails as the resolver would, from the event loop.
        post(Shared, generation, {WSATRY_AGAIN, {}});
    }
}

void TNameLookup::Cancel()
{
    FPending = false;
    ++Generation;
    Answer = nullptr;
}

void TNameLookup::Deliver(uint64_t generation, const THostAddresses &found)
{
    if (!FPending || generation != Generation)
        return;
    FPending = false;
    // Taken out first: the answer may start the next lookup.
    const TAnswer answer = std::move(Answer);
    // A moved-from std::function has no guaranteed state; clearing it keeps Answer empty unless
    // the answer itself started a new lookup.
    Answer = nullptr;
    if (answer)
        answer(found);
}
