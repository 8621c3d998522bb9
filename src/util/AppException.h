#pragma once

#include <exception>
#include <functional>

// Exceptions that escape an event handler are never allowed to unwind through the event loop.
// Every place where the loop calls into the program (posted calls, socket events, Qt's notify)
// catches them and hands them to the one handler the application installs.
using TAppExceptionHandler = std::function<void(std::exception_ptr)>;

// Installs the handler; an empty function restores the default, which prints the message on stderr.
void SetAppExceptionHandler(TAppExceptionHandler handler);

// Passes an escaped exception to the installed handler. Never throws.
void HandleEscapedException(std::exception_ptr error) noexcept;

// Text of an exception for messages: what() of a std::exception, "Unknown error" otherwise.
const char *ExceptionText(std::exception_ptr error) noexcept;

template <class F>
void CallGuarded(F &&f) noexcept
{
    try {
        f();
    } catch (...) {
        HandleEscapedException(std::current_exception());
    }
}
