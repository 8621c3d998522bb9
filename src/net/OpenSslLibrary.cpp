#include "net/OpenSslLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

TOpenSsl Functions;

struct TLoader
{
    std::mutex Mutex;
    bool Loaded = false;
    // The soname of the OpenSSL the headers are from. libcrypto comes in as its dependency, and
    // dlsym on libssl's handle searches that too.
    std::string File = "libssl.so." + std::to_string(OPENSSL_SHLIB_VERSION);
};

TLoader &Loader()
{
    static TLoader loader;
    return loader;
}

std::string DlErrorText()
{
    const char *text = dlerror();
    return std::string(TlsUnavailableText) + (text != nullptr ? text : "unknown reason");
}

bool Load(const std::string &file, std::string &error)
{
    void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = DlErrorText();
        return false;
    }
    TOpenSsl found;
#define BRISKLET_OPENSSL_RESOLVE(name)                                                                       \
    found.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                 \
    if (found.name == nullptr) {                                                                             \
        error = DlErrorText();                                                                               \
        dlclose(library);                                                                                    \
        return false;                                                                                        \
    }
    BRISKLET_OPENSSL_FUNCTIONS(BRISKLET_OPENSSL_RESOLVE)
#undef BRISKLET_OPENSSL_RESOLVE
    if (found.OPENSSL_init_ssl(0, nullptr) != 1) {
        error = std::string(TlsUnavailableText) + "OpenSSL could not be initialised";
        return false;
    }
    // The library is never closed: OpenSSL's clean-up runs at exit and its per-thread state is
    // freed as threads end, both after the last session; unloading it earlier would leave them
    // pointing at unmapped code (and leak reports without its symbols).
    Functions = found;
    return true;
}

} // namespace

const TOpenSsl &OpenSsl = Functions;

bool LoadOpenSsl(std::string &error)
{
    TLoader &loader = Loader();
    std::lock_guard<std::mutex> lock(loader.Mutex);
    if (!loader.Loaded)
        loader.Loaded = Load(loader.File, error);
    return loader.Loaded;
}

std::string SetOpenSslLibraryFile(std::string file)
{
    TLoader &loader = Loader();
    std::lock_guard<std::mutex> lock(loader.Mutex);
    std::swap(loader.File, file);
    return file;
}
