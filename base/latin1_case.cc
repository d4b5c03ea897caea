/*
 * Compares ISO-8859-1 text without regard to case by passing both bytes of a pair through
 * FoldLatin1. The substring search runs the prefix test from successive starts until one matches.
 */
#include "base/latin1_case.h"

#include <cstring>

unsigned char FoldLatin1(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + ('a' - 'A'));
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  return c;
}

bool HasOtherCase(unsigned char c) {
  if (FoldLatin1(c) != c) return true;
  // The small letters onto which the fold above maps a capital.
  return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

bool StartsWithFolded(const char* begin, std::size_t n, const char* prefix) {
  for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
    // "Jan" against the prefix "Jansen" ends here at i = 3, before begin[3] is read.
    if (i == n) return false;
    if (FoldLatin1(static_cast<unsigned char>(begin[i])) !=
        FoldLatin1(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

bool ContainsFolded(const char* begin, std::size_t n, const char* needle) {
  std::size_t length = std::strlen(needle);
  if (length > n) return false;
  // An empty needle has length 0, so start 0 is tried even when n is 0.
  for (std::size_t start = 0; start + length <= n; ++start) {
    if (StartsWithFolded(begin + start, n - start, needle)) return true;
  }
  return false;
}
