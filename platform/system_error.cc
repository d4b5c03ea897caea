#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

char pendingLoaderText[512];
bool loaderTextPending = false;

// Room for the text of an unknown code ("Unknown error 123456"); the known
// texts are constants. Filled without allocating, so a report never needs memory.
char unknownErrorText[64];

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
  // The GNU strerror_r: returns a constant text, or writes into the buffer.
  const char* text = strerror_r(error.code, unknownErrorText, sizeof unknownErrorText);
  return text != nullptr ? text : "";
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
