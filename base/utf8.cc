#include "base/utf8.h"

namespace {

// Decodes the sequence at [p, limit): its length in *length and its character
// in *codePoint. False when it is not a well-formed sequence.
bool DecodeSequence(const unsigned char* p, const unsigned char* limit, std::size_t* length,
                    std::uint32_t* codePoint) {
  unsigned char lead = p[0];
  std::size_t n;
  std::uint32_t value;
  // The smallest second byte that is not overlong, and the largest that
  // stays below the surrogates and U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    *length = 1;
    *codePoint = lead;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (static_cast<std::size_t>(limit - p) < n) return false;
  if (p[1] < low || p[1] > high) return false;
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
    value = (value << 6) | (p[i] & 0x3F);
  }
  *length = n;
  *codePoint = value;
  return true;
}

}  // namespace

Utf8Text Utf8ToLatin1(char* text, std::size_t size, std::size_t* newSize,
                      std::uint32_t* codePoint) {
  *newSize = size;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* limit = p + size;
  bool multibyte = false;
  bool beyond = false;
  // First pass: decide; nothing is changed unless the whole text converts.
  while (p < limit) {
    std::size_t length;
    std::uint32_t value;
    if (!DecodeSequence(p, limit, &length, &value)) return Utf8Text::kNotUtf8;
    if (length > 1) multibyte = true;
    if (value > 0xFF && !beyond) {
      beyond = true;
      *codePoint = value;
    }
    p += length;
  }
  if (!multibyte) return Utf8Text::kNotUtf8;
  if (beyond) return Utf8Text::kBeyondLatin1;

  // Every sequence is one or two bytes here, so the output never overtakes
  // the input.
  std::size_t out = 0;
  for (std::size_t in = 0; in < size;) {
    unsigned char b = static_cast<unsigned char>(text[in]);
    if (b < 0x80) {
      text[out++] = text[in++];
    } else {
      unsigned char next = static_cast<unsigned char>(text[in + 1]);
      text[out++] = static_cast<char>(((b & 0x1F) << 6) | (next & 0x3F));
      in += 2;
    }
  }
  *newSize = out;
  return Utf8Text::kConverted;
}

bool LooksLikeUtf8(const char* text, std::size_t size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* limit = p + size;
  bool multibyte = false;
  while (p < limit) {
    std::size_t length;
    std::uint32_t value;
    if (!DecodeSequence(p, limit, &length, &value)) return false;
    if (length > 1) multibyte = true;
    p += length;
  }
  return multibyte;
}
