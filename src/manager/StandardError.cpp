/*
 * Adds a full stop unless the last byte sorts at or below '.'.
 */
#include "manager/StandardError.h"

std::string StandardErrorText(const std::string &message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}
