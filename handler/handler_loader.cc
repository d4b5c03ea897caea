#include "handler/handler_loader.h"

#include <cstring>

#include "base/fail.h"
#include "platform/executable_path.h"
#include "platform/library.h"

// The installed handler directory as seen from the directory of the
// executable, so that an installed tree works under any prefix.
#ifndef ZB_HANDLER_DIR_FROM_BIN
#define ZB_HANDLER_DIR_FROM_BIN "../lib/zoekbaak"
#endif

namespace {

// Room for the library's file name, terminating zero byte included.
constexpr std::size_t kFileNameSize = 260;
// Room for a directory joined with the file name.
constexpr std::size_t kPathSize = platform::kPathCapacity;

constexpr char kPrefix[] = "ZB";
constexpr const auto& kSuffix = platform::kLibrarySuffix;

// Opens the library: beside the executable, then in the installed handler
// directory relative to it, then through the dynamic loader's own search. A
// file that exists in one of the two directories but cannot be loaded is
// reported as it is, not hidden behind a later "not found".
void OpenHandlerLibrary(platform::Library& library, const char* fileName) {
  char path[kPathSize];

  if (platform::PathBesideExecutable(fileName, path, sizeof path) && platform::FileExists(path)) {
    if (!library.Open(path)) Fail(true, "Unable to load IO library %s: ", fileName);
    return;
  }

  // The installed handlers, at the same place relative to the executable
  // under any prefix.
  char installed[kPathSize];
  if (platform::JoinPath(ZB_HANDLER_DIR_FROM_BIN, fileName, installed, sizeof installed) &&
      platform::PathBesideExecutable(installed, path, sizeof path) && platform::FileExists(path)) {
    if (!library.Open(path)) Fail(true, "Unable to load IO library %s: ", fileName);
    return;
  }

  if (!library.Open(fileName)) Fail(true, "Unable to load IO library %s: ", fileName);
}

// The fail function handed to a library through ZoekbaakSetFail.
[[noreturn]] void FailFromHandler(int withSystemText, const char* format, std::va_list args) {
  FailWithArguments(withSystemText != 0, format, args);
}

}  // namespace

IOHandler* LoadHandler(const char* spec, int mode) {
  std::size_t nameLength = std::strcspn(spec, ",;");
  const char* parameters = spec[nameLength] != '\0' ? spec + nameLength + 1 : "";

  char fileName[kFileNameSize];
  std::size_t fileNameLength = sizeof kPrefix - 1 + nameLength + sizeof kSuffix - 1;
  if (fileNameLength + 1 > sizeof fileName) {
    Fail(false, "IO library file name longer than %u bytes: ZB%.*s%s",
         static_cast<unsigned>(sizeof fileName - 1), static_cast<int>(nameLength), spec, kSuffix);
  }
  std::memcpy(fileName, kPrefix, sizeof kPrefix - 1);
  std::memcpy(fileName + sizeof kPrefix - 1, spec, nameLength);
  std::memcpy(fileName + sizeof kPrefix - 1 + nameLength, kSuffix, sizeof kSuffix);

  // Closes the library again if anything below raises a fatal error.
  platform::Library library;
  OpenHandlerLibrary(library, fileName);
  void* entry = library.Symbol("CreateIOHandler");
  if (entry == nullptr) {
    Fail(true, "Can't locate entry point CreateIOHandler in library %s: ", fileName);
  }
  // A library that cannot call back into the program by name (on Windows)
  // is handed the fail function first.
  if (void* setFail = library.OptionalSymbol("ZoekbaakSetFail")) {
    reinterpret_cast<ZoekbaakSetFailFunction>(setFail)(FailFromHandler);
  }
  auto createIOHandler = reinterpret_cast<CreateIOHandlerFunction>(entry);
  IOHandler* handler = createIOHandler(parameters, mode);
  library.Keep();
  return handler;
}

// The program's side of the handler interface's error entry: a loaded library
// raises the program's FatalError through this exported C function. Here,
// beside the loading, so that it is linked whenever a handler can be loaded.
extern "C" void ZoekbaakFail(int withSystemText, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  FailWithArguments(withSystemText != 0, format, args);
}
