#pragma once

// Libraries that the till's first screen never needs (the HTTP server's, the TLS and crypto
// libraries) are not linked the usual way, which would load and relocate them, and run their
// start-up code, before the first frame. Instead the few functions of theirs that we call are
// defined here as small forwarders: the first call of one loads its library and looks the
// function up; later calls go straight through.
//
// A forwarder is defined in a source file that includes the library's own header, so that its
// declaration there fixes the parameters and the result:
//
//     CORVANE_LAZY_FUNCTION("libfoo.so.1", foo_open, (const char *name, int flags), (name, flags))

#include <type_traits>

namespace corvane {

// The address of `symbol` in the shared library `soname` (loaded on first use, never
// unloaded). A library or function that cannot be found ends the process with a message, as
// the dynamic loader does at start-up for a library linked the usual way.
void *lazyLibrarySymbol(const char *soname, const char *symbol);

template <typename Function>
struct LazyFunctionTraits;
template <typename Result, typename... Args>
struct LazyFunctionTraits<Result (*)(Args...)> {
    using ResultType = Result;
};
template <typename Result, typename... Args>
struct LazyFunctionTraits<Result (*)(Args..., ...)> {
    using ResultType = Result;
};
template <typename Result, typename... Args>
struct LazyFunctionTraits<Result (*)(Args...) noexcept> {
    using ResultType = Result;
};

} // namespace corvane

#define CORVANE_LAZY_FUNCTION(soname, name, params, args)                                                         \
    extern "C" auto name params->::corvane::LazyFunctionTraits<decltype(&::name)>::ResultType                    \
    {                                                                                                             \
        static const auto real = reinterpret_cast<decltype(&::name)>(::corvane::lazyLibrarySymbol(soname, #name)); \
        return real args;                                                                                         \
    }
