#pragma once

#include <functional>
#include <memory>

class QObject;

// A queue of calls to run later from the owning thread's event loop, in posting order.
// The components defer their completions through it, so that a completion never runs inside
// the call that started the request. Destroying the queue drops the calls still pending.
class TPostQueue
{
public:
    TPostQueue();
    ~TPostQueue();
    TPostQueue(const TPostQueue &) = delete;
    TPostQueue &operator=(const TPostQueue &) = delete;

    // An exception escaping the call goes to the application's handler (util/AppException.h).
    void Post(std::function<void()> call);
    // Drops every call posted so far and not yet run.
    void Clear();

private:
    std::unique_ptr<QObject> Target;
};
