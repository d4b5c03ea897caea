#ifndef ZOEKBAAK_PLATFORM_LIBRARY_H_
#define ZOEKBAAK_PLATFORM_LIBRARY_H_

namespace platform {

// The file name ending of a dynamic library.
#if defined(_WIN32)
constexpr char kLibrarySuffix[] = ".dll";
#else
constexpr char kLibrarySuffix[] = ".so";
#endif

// A dynamic library opened by path (with a '/') or by bare file name (then the
// dynamic loader's own search applies). All symbols are resolved at opening,
// so a library that needs something the process lacks fails to open.
//
// The library is closed by the destructor unless Keep() was called. Every
// failure leaves the loader's message for the next fatal error (see
// system_error.h), so Fail(true, ...) reports it.
class Library {
 public:
  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();

  // Opens the library; false when it cannot be opened.
  // REQUIRES: nothing is open yet.
  bool Open(const char* path);
  // The address of the exported symbol, or nullptr when there is none.
  void* Symbol(const char* name);
  // As Symbol(), for a symbol that may be absent: no loader message is kept.
  void* OptionalSymbol(const char* name);
  // Leaves the library loaded for the rest of the process.
  void Keep() { handle_ = nullptr; }

 private:
  void* handle_ = nullptr;
};

// True when a regular file (or a link to one) exists at path.
bool FileExists(const char* path);

// True when the library at path is currently loaded in this process; loads
// nothing. Used to check that a failed load left nothing behind.
bool LibraryIsLoaded(const char* path);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_LIBRARY_H_
