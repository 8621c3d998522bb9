#pragma once

#include <functional>

// Runs the event loop until the condition holds or the time is up; returns the condition's value.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 10000);

// Runs the event loop for a while (to show that nothing more happens).
void RunEventLoopFor(int milliseconds);
