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

// A text to look for in others with letters compared through FoldLatin1,
// made ready once: FoundIn gives what ContainsFolded gives, by comparing the
// two ends of the text at 16 places at once (where there are SSE2 compares)
// and the bytes between only where both ends match. Holds no state beyond
// what the constructor computes, so any number of threads may ask it at once.
class FoldedNeedle {
 public:
  // The empty text, found in every text.
  FoldedNeedle() = default;
  // REQUIRES: needle zero-terminated; it outlives this object.
  explicit FoldedNeedle(const char* needle);

  // True when the needle occurs in [begin, begin + n), bytes compared after
  // FoldLatin1 (a byte 0 is an ordinary byte there). Only looks at bytes in
  // [begin, begin + n).
  bool FoundIn(const char* begin, std::size_t n) const;
  std::size_t Length() const { return length_; }

 private:
  const char* needle_ = "";
  std::size_t length_ = 0;
  // The bytes that fold to the needle's first and to its last byte (the
  // second the same as the first when only one does).
  unsigned char first_[2] = {0, 0};
  unsigned char last_[2] = {0, 0};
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
