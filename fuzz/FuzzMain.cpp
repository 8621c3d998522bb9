// The libFuzzer program of one target; BRISKLET_FUZZ_TARGET names it.
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>

#include "FuzzEntries.h"

// The HTTP client defers its steps through the application's event queue.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return 0;
}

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
