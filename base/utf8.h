#ifndef ZOEKBAAK_BASE_UTF8_H_
#define ZOEKBAAK_BASE_UTF8_H_

#include <cstddef>
#include <cstdint>

// UTF-8 beside the directory's ISO-8859-1, byte by byte and without the
// locale. Only well-formed UTF-8 counts as UTF-8: no overlong forms, no
// surrogates, nothing beyond U+10FFFF.

// What Utf8ToLatin1 found.
enum class Utf8Text {
  kNotUtf8,       // not well-formed UTF-8 (or pure ASCII): left as it is
  kConverted,     // well-formed, every character in ISO-8859-1: converted
  kBeyondLatin1,  // well-formed, but holds a character ISO-8859-1 lacks
};

// Converts the size bytes at text, when they are well-formed UTF-8 with at
// least one character above U+007F and every character at most U+00FF, to
// ISO-8859-1 in place; *newSize is then the shorter length. In every other
// case text is unchanged and *newSize is size. With kBeyondLatin1,
// *codePoint is the first character that ISO-8859-1 lacks.
// Only looks at bytes in [text, text + size).
Utf8Text Utf8ToLatin1(char* text, std::size_t size, std::size_t* newSize,
                      std::uint32_t* codePoint);

// True when the bytes are well-formed UTF-8 and hold at least one sequence of
// two or more bytes: a text that was almost surely written as UTF-8.
bool LooksLikeUtf8(const char* text, std::size_t size);

// The UTF-8 form of the ISO-8859-1 byte b, in out[0..1]: one byte below
// 0x80, else two. Returns the number of bytes.
inline std::size_t Latin1ByteToUtf8(unsigned char b, char out[2]) {
  if (b < 0x80) {
    out[0] = static_cast<char>(b);
    return 1;
  }
  out[0] = static_cast<char>(0xC0 | (b >> 6));
  out[1] = static_cast<char>(0x80 | (b & 0x3F));
  return 2;
}

#endif  // ZOEKBAAK_BASE_UTF8_H_
