#include "core/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace corvane {

void *lazyLibrarySymbol(const char *soname, const char *symbol)
{
    // dlopen counts its own references: a library already loaded comes back at once.
    void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    void *address = library ? dlsym(library, symbol) : nullptr;
    if (!address) {
        std::fprintf(stderr, "corvane: cannot load %s from %s: %s\n", symbol, soname, dlerror());
        std::abort();
    }
    return address;
}

} // namespace corvane
