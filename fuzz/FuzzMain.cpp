// The libFuzzer program of one target; BRISKLET_FUZZ_TARGET names it.
#include <cstdio>
#include <cstdlib>

#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const TFuzzEntry entry = FindFuzzEntry(BRISKLET_FUZZ_TARGET);
    if (!entry) {
        std::fprintf(stderr, "no fuzz target named %s\n", BRISKLET_FUZZ_TARGET);
        std::abort();
    }
    const std::string broken = entry(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "%s: %s\n", BRISKLET_FUZZ_TARGET, broken.c_str());
        std::abort();
    }
    return 0;
}
