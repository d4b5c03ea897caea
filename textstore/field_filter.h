#ifndef ZOEKBAAK_TEXTSTORE_FIELD_FILTER_H_
#define ZOEKBAAK_TEXTSTORE_FIELD_FILTER_H_

#include <cstddef>
#include <cstdint>

#include "textstore/parse_record.h"

// What a filter asks of its field's text.
enum class FilterKind : std::int32_t {
  kEquals,        // equals value byte for byte
  kPrefix,        // begins with value
  kFoldedPrefix,  // begins with value, letters compared through FoldLatin1
  kRange,         // value <= text, and the text's first strlen(upper) bytes <= upper
  kOneOf,         // is one byte, and value holds that byte
  kPhonetic,      // has the sound key (DutchPhoneticKey) that value holds
  kFoldedContains,  // holds value somewhere, letters compared through FoldLatin1
};

// True when the field text [begin, begin + n) passes the filter of kind with
// value (and upper, for kRange). Safe on any thread (what it keeps, it keeps
// per thread).
bool FieldFilterPassesOther(FilterKind kind, const char* value, const char* upper,
                            const char* begin, std::size_t n);
inline bool FieldFilterPasses(FilterKind kind, const char* value, const char* upper,
                              const char* begin, std::size_t n) {
  if (kind == FilterKind::kEquals) return FieldTextEquals(value, begin, n);
  return FieldFilterPassesOther(kind, value, upper, begin, n);
}

#endif  // ZOEKBAAK_TEXTSTORE_FIELD_FILTER_H_
