#include "platform/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/system_error.h"

namespace platform {

Library::~Library() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool Library::Open(const char* path) {
  handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    NoteLoaderError(dlerror());
    return false;
  }
  return true;
}

void* Library::Symbol(const char* name) {
  dlerror();  // clear a stale message, so a null result is told apart below
  void* address = dlsym(handle_, name);
  if (address == nullptr) NoteLoaderError(dlerror());
  return address;
}

void* Library::OptionalSymbol(const char* name) {
  void* address = dlsym(handle_, name);
  dlerror();  // an absent symbol is no error here
  return address;
}

bool FileExists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool LibraryIsLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

}  // namespace platform
