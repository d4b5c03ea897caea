#include "platform/library.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/system_error.h"
#include "platform/win32/win32_error.h"

namespace platform {
namespace {

// Keeps the loader's failure as "name: the system's text", as the message of
// the next fatal error.
void NoteLastLoaderError(const char* name) {
  DWORD code = GetLastError();
  char text[384];
  DescribeWin32Error(code, text, sizeof text);
  char message[512];
  std::snprintf(message, sizeof message, "%s: %s", name, text);
  NoteLoaderError(message);
}

}  // namespace

Library::~Library() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool Library::Open(const char* path) {
  // No dialog box for a missing or broken library: the failure is reported
  // as an error of the run.
  DWORD previous = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
  // A path's own folder is searched first for the libraries it needs.
  DWORD flags = std::strpbrk(path, "\\/") != nullptr ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
  HMODULE module = LoadLibraryExA(path, nullptr, flags);
  DWORD code = GetLastError();
  SetThreadErrorMode(previous, nullptr);
  if (module == nullptr) {
    SetLastError(code);
    NoteLastLoaderError(path);
    return false;
  }
  handle_ = module;
  return true;
}

void* Library::Symbol(const char* name) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
  if (address == nullptr) NoteLastLoaderError(name);
  return reinterpret_cast<void*>(address);
}

void* Library::OptionalSymbol(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

bool FileExists(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool LibraryIsLoaded(const char* path) {
  // GetModuleHandle finds a loaded module without loading or counting it.
  return GetModuleHandleA(path) != nullptr;
}

}  // namespace platform
