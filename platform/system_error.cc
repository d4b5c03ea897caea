#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Per thread, as the loader's own message is: a load that fails on one
// thread is reported by the Fail that follows on that thread.
thread_local char pendingLoaderText[512];
thread_local bool loaderTextPending = false;

}  // namespace

LastError TakeLastError() {
  LastError error{errno, nullptr};
  if (loaderTextPending) {
    error.loaderText = pendingLoaderText;
    loaderTextPending = false;
  }
  return error;
}

int LastErrorCode() { return errno; }

void SetLastErrorCode(int code) { errno = code; }

bool IsShortOfResources(int code) { return code == EMFILE || code == ENFILE || code == ENOMEM; }

const char* DescribeError(const LastError& error) {
  if (error.loaderText != nullptr) return error.loaderText;
  return ErrorCodeText(error.code);
}

void NoteLoaderError(const char* text) {
  if (text == nullptr) text = "unknown dynamic loader error";
  std::size_t n = std::strlen(text);
  if (n >= sizeof pendingLoaderText) n = sizeof pendingLoaderText - 1;
  std::memcpy(pendingLoaderText, text, n);
  pendingLoaderText[n] = '\0';
  loaderTextPending = true;
}

}  // namespace platform
