#include <cstdio>
#include <cstring>

#include "platform/system_error.h"

namespace platform {
namespace {

// The text of the last code described on this thread.
thread_local char errorText[96];

}  // namespace

const char* ErrorCodeText(int code) {
  // The C runtime's texts; it calls every code it does not know "Unknown
  // error", so the number is added to such a text.
  if (strerror_s(errorText, sizeof errorText, code) != 0 ||
      std::strcmp(errorText, "Unknown error") == 0) {
    std::snprintf(errorText, sizeof errorText, "Unknown error %d", code);
  }
  return errorText;
}

}  // namespace platform
