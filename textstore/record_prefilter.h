#ifndef ZOEKBAAK_TEXTSTORE_RECORD_PREFILTER_H_
#define ZOEKBAAK_TEXTSTORE_RECORD_PREFILTER_H_

#include <cstddef>
#include <cstdint>

#include "textstore/parse_record.h"
#include "textstore/record_layout.h"

// One field's text in a record: in place in a scan (not zero-terminated), or
// a field buffer.
struct FieldSpan {
  const char* begin;
  std::size_t size;
};

// A condition on a whole record, joining fields, with which a scan may pass
// over records early, on its threads too. It is not a filter of the table:
// whoever reads decides on every record delivered, so the prefilter only has
// to let through every record the reader would keep (and may let through
// more, such as a record whose fields it cannot judge). It must not change
// anything: the threads of a scan ask it at once.
class RecordPrefilter {
 public:
  // The most fields a record may have for a prefilter to be asked.
  static constexpr std::uint32_t kMaxFields = 32;
  // fields holds the record's fields in order.
  virtual bool MayPass(const FieldSpan* fields) const = 0;

 protected:
  ~RecordPrefilter() = default;
};

// WalkAndTestRecord, and in the same walk, for a record that walks cleanly
// and passes the filters, the prefilter too (when there is one and the record
// has no more fields than a prefilter is given). Always inlined, as
// WalkRecord is: the scan's threads call it once per record.
template <bool kRaise, typename FilterT>
[[gnu::always_inline]] inline std::size_t WalkAndTestRecordAndPrefilter(
    const RecordLayout& layout, const char* text, const char* limit, const char* fileName,
    const FilterT* filters, std::uint32_t count, std::uint64_t filtered,
    const RecordPrefilter* prefilter, bool* passes) {
  if (prefilter == nullptr || layout.fieldCount > RecordPrefilter::kMaxFields) {
    return WalkAndTestRecord<kRaise>(layout, text, limit, fileName, filters, count, filtered,
                                     passes);
  }
  FieldSpan spans[RecordPrefilter::kMaxFields];
  auto keepSpan = [&](std::uint32_t j, const char* begin, std::size_t length) {
    spans[j] = FieldSpan{begin, length};
  };
  std::size_t n;
  if (count == 0) {
    // No filter to test (a scan that only the prefilter narrows, as -g's):
    // the walk alone, without a test per field.
    n = WalkRecord<RecordText::Line, kRaise>(layout, text, limit, fileName, keepSpan);
    *passes = true;
  } else {
    n = WalkAndTestRecord<kRaise>(layout, text, limit, fileName, filters, count, filtered,
                                  passes, keepSpan);
  }
  if (n != 0 && *passes) *passes = prefilter->MayPass(spans);
  return n;
}

#endif  // ZOEKBAAK_TEXTSTORE_RECORD_PREFILTER_H_
