#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

// Bounds a network wait: expires when no progress has been seen for the given number of seconds.
// Time is read from the tick clock (GetTickCount), so a test drives it with its own tick source;
// a coarse Qt timer only looks at the clock now and then. The expiry handler runs from the event
// loop, never inside Start, Touch or Stop; it must not destroy the timer (post that instead).
class TIdleTimer
{
public:
    explicit TIdleTimer(std::function<void()> onExpired);
    ~TIdleTimer();
    TIdleTimer(const TIdleTimer &) = delete;
    TIdleTimer &operator=(const TIdleTimer &) = delete;

    // Starts (or restarts) the wait; 0 or less never expires.
    void Start(int seconds);
    // Progress was seen: the wait counts from now.
    void Touch();
    void Stop();
    bool Active() const { return Limit > 0; }
    // Milliseconds between looks at the clock; tests that step their clock make it short.
    static void SetPollInterval(int milliseconds);

private:
    void Poll();

    std::function<void()> OnExpired;
    std::unique_ptr<QTimer> Timer;
    uint32_t LastProgress = 0;
    uint32_t Limit = 0; // milliseconds, 0 while stopped
};
