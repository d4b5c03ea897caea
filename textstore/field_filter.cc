#include "textstore/field_filter.h"

#include <cstring>

#include "base/dutch_phonetic.h"
#include "base/latin1_case.h"

bool FieldFilterPassesOther(FilterKind kind, const char* value, const char* upper,
                            const char* begin, std::size_t n) {
  switch (kind) {
    case FilterKind::kEquals: return FieldTextEquals(value, begin, n);
    case FilterKind::kPrefix: {
      std::size_t length = std::strlen(value);
      return length <= n && std::memcmp(begin, value, length) == 0;
    }
    case FilterKind::kFoldedPrefix: return StartsWithFolded(begin, n, value);
    case FilterKind::kFoldedContains: return ContainsFolded(begin, n, value);
    case FilterKind::kRange: {
      std::size_t low = std::strlen(value);
      int below = std::memcmp(begin, value, n < low ? n : low);
      if (below < 0 || (below == 0 && n < low)) return false;
      std::size_t high = std::strlen(upper);
      std::size_t head = n < high ? n : high;
      return std::memcmp(begin, upper, head) <= 0;
    }
    case FilterKind::kOneOf:
      return n == 1 && begin[0] != '\0' && std::strchr(value, begin[0]) != nullptr;
    case FilterKind::kPhonetic: {
      char key[kPhoneticKeySize];
      DutchPhoneticKey(begin, n, key);
      return std::strcmp(key, value) == 0;
    }
  }
  return false;
}
