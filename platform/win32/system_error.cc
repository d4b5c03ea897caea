#include "platform/system_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

char pendingLoaderText[512];
bool loaderTextPending = false;

// The text of the last described code; filled without allocating, so a
// report never needs memory.
char errorText[96];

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

const char* DescribeError(const LastError& error) {
  if (error.loaderText != nullptr) return error.loaderText;
  // The C runtime's texts; it calls every code it does not know "Unknown
  // error", so the number is added to such a text.
  if (strerror_s(errorText, sizeof errorText, error.code) != 0 ||
      std::strcmp(errorText, "Unknown error") == 0) {
    std::snprintf(errorText, sizeof errorText, "Unknown error %d", error.code);
  }
  return errorText;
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
