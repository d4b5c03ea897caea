/*
 * Composes UTF-8 text (NFC) by way of UTF-16, the form NormalizeString works on; *composed is
 * written only on success, so a false result leaves it unchanged.
 */
#include "platform/unicode.h"

#include <windows.h>

#include <vector>

namespace platform {

bool ComposeUtf8(std::string_view text, std::string* composed) {
  // MultiByteToWideChar fails on a length of 0, so empty text is answered here.
  if (text.empty()) {
    composed->clear();
    return true;
  }
  const int size = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wide <= 0) return false;
  std::vector<wchar_t> in(static_cast<std::size_t>(wide));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, in.data(), wide) != wide) {
    return false;
  }
  // The estimate may be short; the call says how much it needs.
  int room = NormalizeString(NormalizationC, in.data(), wide, nullptr, 0);
  std::vector<wchar_t> out;
  int made = 0;
  for (int attempt = 0; attempt < 4 && room > 0; ++attempt) {
    out.resize(static_cast<std::size_t>(room));
    made = NormalizeString(NormalizationC, in.data(), wide, out.data(), room);
    if (made > 0) break;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    // A short buffer gives the new estimate negated: -12 makes room 12 for the next attempt.
    room = -made;
  }
  if (made <= 0) return false;
  // Counts made units, not out.size(), which may be larger: "e" with U+0301 (3 bytes, 2 units)
  // gives made 1 and bytes 2.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, out.data(), made, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  std::string result(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, out.data(), made, result.data(), bytes, nullptr, nullptr) !=
      bytes) {
    return false;
  }
  *composed = std::move(result);
  return true;
}

}  // namespace platform
