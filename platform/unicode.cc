/*
 * Normalises UTF-8 text by passing it to utf8proc and copying the result into the caller's string.
 */
#include "platform/unicode.h"

#include <utf8proc.h>

#include <cstdlib>

namespace platform {

bool ComposeUtf8(std::string_view text, std::string* composed) {
  utf8proc_uint8_t* result = nullptr;
  // STABLE: composed as Unicode's normalisation stability rules fix it.
  const utf8proc_ssize_t size =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &result,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // A negative size is an error code from utf8proc.
  if (size < 0) return false;
  composed->assign(reinterpret_cast<const char*>(result), static_cast<std::size_t>(size));
  // utf8proc allocates the result with malloc, and the caller must free it.
  std::free(result);
  return true;
}

}  // namespace platform
