#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The http_head target: server bytes through THttpCli's own receiving side (needs a
// QCoreApplication for the client's deferred steps).
std::string FuzzHttpClient(const uint8_t *data, size_t size);
