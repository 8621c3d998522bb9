/*
 * Checks that a post queue runs its calls later on the event loop, in posting order. A call posted
 * from inside a running call runs after those already queued. An exception from one call goes to
 * the application exception handler, and the calls after it still run. Clearing or destroying the
 * queue drops its pending calls.
 */
#include "util/Posting.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/EventLoop.h"
#include "util/AppException.h"

TEST(PostQueue, RunsLaterInPostingOrderAndRoutesExceptions)
{
    std::vector<int> ran;
    std::string escaped;
    SetAppExceptionHandler([&](std::exception_ptr e) { escaped = ExceptionText(e); });
    TPostQueue queue;
    queue.Post([&] { ran.push_back(1); });
    queue.Post([&] { throw std::runtime_error("boom"); });
    queue.Post([&] {
        ran.push_back(2);
        queue.Post([&] { ran.push_back(3); });
    });
    // Post only queues; nothing has run yet.
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(WaitFor([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(escaped, "boom");
    // The handler captures this test's locals, so it is removed before they go out of scope.
    SetAppExceptionHandler(nullptr);
}

TEST(PostQueue, ClearAndDestructionDropPendingCalls)
{
    int ran = 0;
    {
        TPostQueue queue;
        queue.Post([&] { ++ran; });
        queue.Clear();
        queue.Post([&] { ran += 10; });
        auto doomed = std::make_unique<TPostQueue>();
        doomed->Post([&] { ran += 100; });
        doomed.reset();
        RunEventLoopFor(20);
    }
    // Only the call posted after Clear ran: 10, with neither the cleared 1 nor the destroyed
    // queue's 100.
    EXPECT_EQ(ran, 10);
}
