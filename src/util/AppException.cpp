/*
 * Keeps the one application-wide exception handler in a function-local static and routes escaped
 * exceptions to it. It falls back to stderr when no handler is installed or when the handler
 * itself throws.
 */
#include "util/AppException.h"

#include <cstdio>
#include <utility>

namespace {
TAppExceptionHandler &Handler()
{
    static TAppExceptionHandler handler;
    return handler;
}
} // namespace

void SetAppExceptionHandler(TAppExceptionHandler handler)
{
    Handler() = std::move(handler);
}

const char *ExceptionText(std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

void HandleEscapedException(std::exception_ptr error) noexcept
{
    try {
        if (Handler()) {
            Handler()(error);
            return;
        }
    } catch (...) {
        // The handler's own exception is then reported in place of the original.
        error = std::current_exception();
    }
    std::fprintf(stderr, "Brisklet: unhandled error: %s\n", ExceptionText(error));
}
