#pragma once

#include <exception>
#include <string>

// Root of the program's own exceptions: a message text, as every error box shows it.
class Exception : public std::exception
{
public:
    explicit Exception(std::string message)
        : Message(std::move(message))
    {}
    const char *what() const noexcept override { return Message.c_str(); }

    std::string Message;
};
