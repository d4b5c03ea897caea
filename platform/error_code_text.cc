#include <cstring>

#include "platform/system_error.h"

namespace platform {
namespace {

// Room for the text of an unknown code ("Unknown error 123456"), per
// thread; the known texts are constants.
thread_local char unknownErrorText[64];

}  // namespace

const char* ErrorCodeText(int code) {
  // The GNU strerror_r: returns a constant text, or writes into the buffer.
  const char* text = strerror_r(code, unknownErrorText, sizeof unknownErrorText);
  return text != nullptr ? text : "";
}

}  // namespace platform
