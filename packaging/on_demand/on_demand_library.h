#ifndef ZOEKBAAK_PACKAGING_ON_DEMAND_ON_DEMAND_LIBRARY_H_
#define ZOEKBAAK_PACKAGING_ON_DEMAND_ON_DEMAND_LIBRARY_H_

#include "base/fail.h"
#include "platform/library.h"

// A database client library that zbtool opens at its first call instead of
// at start, so that zbtool runs (build, check, generate) where the library is
// not installed, and the package holding zbtool does not depend on it.
// zbtool links the forwarding functions of sqlite3_on_demand.cc and
// libpq_on_demand.cc, which take the place of the library's own (the linker
// then drops the library, see packaging/on_demand.cmake).
//
// Symbol() opens the library on first use and fails with a FatalError that
// names the library and the package that brings it when it cannot be opened
// or lacks the symbol. The release functions (close, finalize, clear), which
// run in destructors, use ReleaseSymbol() instead, which never fails: before
// the library is open nothing of it can exist, so there is nothing to release.
// The library stays open until the process exits. Used by one thread at a time.
class OnDemandLibrary {
 public:
  // REQUIRES: soname and package (what to install) are static texts.
  OnDemandLibrary(const char* soname, const char* package) : soname_(soname), package_(package) {}
  // Unloading a client library while the process ends can pull code from
  // under its own exit handlers and threads (and the leak checker's scan).
  ~OnDemandLibrary() { library_.Keep(); }
  OnDemandLibrary(const OnDemandLibrary&) = delete;
  OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

  void* Symbol(const char* name) {
    if (!open_) {
      if (!library_.Open(soname_)) {
        Fail(true, "%s cannot be opened (install %s): ", soname_, package_);
      }
      open_ = true;
    }
    void* address = library_.Symbol(name);
    if (address == nullptr) Fail(true, "%s lacks %s: ", soname_, name);
    return address;
  }

  // The symbol when the library is open and has it, else nullptr.
  void* ReleaseSymbol(const char* name) { return open_ ? library_.OptionalSymbol(name) : nullptr; }

 private:
  const char* soname_;
  const char* package_;
  platform::Library library_;
  bool open_ = false;
};

// Defines the C function `name` of the library's header to call the library's
// own, looked up once.
#define ZB_FORWARD(library, result, name, params, args)                            \
  extern "C" result name params {                                                 \
    static auto* const real = reinterpret_cast<decltype(&name)>((library).Symbol(#name)); \
    return real args;                                                             \
  }

// As ZB_FORWARD for a function that releases what the library made; it
// returns `none` when there is nothing to release (see ReleaseSymbol()).
#define ZB_FORWARD_RELEASE(library, result, name, params, args, none) \
  extern "C" result name params {                                     \
    auto* real = reinterpret_cast<decltype(&name)>((library).ReleaseSymbol(#name)); \
    if (real == nullptr) return none;                                 \
    return real args;                                                 \
  }

#endif  // ZOEKBAAK_PACKAGING_ON_DEMAND_ON_DEMAND_LIBRARY_H_
