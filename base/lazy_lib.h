// Shared libraries loaded the first time one of their functions is called. The executable also runs as
// the short-lived command-line client and as an idle server, and a library that only some requests
// need (with everything it pulls in) would otherwise cost every start its loading and every process its
// memory. A file of stand-ins defines the library's functions with their own signatures (checked
// against its header by decltype); each finds the real one once and calls it, and without the library
// fails as the library reports a failure.
#pragma once

#include <dlfcn.h>

namespace vasp {

// lazyFind gives the function `name` of the library at `handle` (null when the library is missing).
template <class F>
F* lazyFind(void* handle, const char* name) {
  return handle ? reinterpret_cast<F*>(::dlsym(handle, name)) : nullptr;
}

}  // namespace vasp

// lazyLibrary defines library() for a file of stand-ins: the handle of the library `file`, loaded once,
// or null when it is missing.
#define lazyLibrary(file)                                               \
  namespace {                                                           \
  void* library() {                                                     \
    static void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);        \
    return handle;                                                      \
  }                                                                     \
  }

// lazyForward defines name, found through library(), giving `failed` when it cannot be found.
#define lazyForward(ret, name, params, args, failed)                        \
  extern "C" ret name params {                                          \
    static auto* real = vasp::lazyFind<decltype(::name)>(library(), #name); \
    return real ? real args : failed;                                   \
  }

// lazyForwardVoid is lazyForward for a function that returns nothing: without the library there is nothing for
// it to act on.
#define lazyForwardVoid(name, params, args)                                 \
  extern "C" void name params {                                         \
    static auto* real = vasp::lazyFind<decltype(::name)>(library(), #name); \
    if (real) real args;                                                \
  }
