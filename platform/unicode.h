#ifndef ZOEKBAAK_PLATFORM_UNICODE_H_
#define ZOEKBAAK_PLATFORM_UNICODE_H_

#include <string>
#include <string_view>

namespace platform {

// The UTF-8 text in Unicode's composed form (NFC, canonical composition), so
// that "u" followed by U+0308 (a combining diaeresis, as some PDFs and
// macOS write it) becomes the one letter U+00FC. Into *composed; false, with
// *composed untouched, when text is not well-formed UTF-8 or the library
// fails (for want of memory). On Linux it is utf8proc's normalisation, on
// Windows the system's own (NormalizeString). Thread-safe.
bool ComposeUtf8(std::string_view text, std::string* composed);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_UNICODE_H_
