#ifndef ZOEKBAAK_TEXTSTORE_PARSE_RECORD_H_
#define ZOEKBAAK_TEXTSTORE_PARSE_RECORD_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(ZB_WORD_AT_A_TIME)
#include <emmintrin.h>
#endif

#include "textstore/record_layout.h"

// Where a record's text ends. A line (read by ReadLine, or a line in place in
// the scan's block) ends at its first LF: the record cannot reach past it. A
// window (a block of the sorted search) goes on to its limit: there a bare LF
// is an ordinary byte, and the last field ends at the first CR LF at or after
// its start, which may lie beyond a bare LF.
enum class RecordText { Line, Window };

// Finds the fields of the record that begins at text and checks them, without
// copying anything: calls visit(j, begin, n) for each field j in order, once
// its checks have passed, with the n bytes of its text at begin (a byte 0 is
// an ordinary byte there). Returns the record's length in bytes, CR LF
// included. Only looks at bytes in [text, limit), and for a Line only up to
// its first LF; nothing after the CR LF that ends the last field is examined.
//
// Field by field: a field other than the last ends at the first TAB at or
// after its start; the last ends at the first CR LF at or after its start. A
// field's length is checked before the separator of the next one is looked
// for. Raises, naming fileName:
//   "Invalid record structure: not enough fields (%s)"      no TAB for a field
//   "Invalid record structure: not correctly terminated (%s)" no CR LF after the last field
//   "Invalid record structure: too many fields (%s)"        a TAB in the last field
//   "Field %s too long, found %d max length %u (%s)"        a field over its maxLength
// The fields before the failing one have been visited by then.
//
// This is the one place that knows the record structure; ParseRecord and the
// scan's filter test are both built on it.
//
// With kRaise false nothing is raised: a record that would raise one of
// these gives 0 instead (a whole record is at least its CR LF long), after
// the same visits. The parallel scan checks records that way on its threads.
template <RecordText kText = RecordText::Line, bool kRaise = true, typename Visit>
std::size_t WalkRecord(const RecordLayout& layout, const char* text, const char* limit,
                       const char* fileName, Visit&& visit);

// Splits the record that begins at text into layout.fieldText and returns its
// length in bytes, CR LF included: WalkRecord copying every field into its
// buffer with a terminating zero byte (so a field holding a byte 0 reads as
// cut short). Raises the messages of WalkRecord; fields before the failing
// one have been overwritten by then.
std::size_t ParseRecord(const RecordLayout& layout, const char* text, const char* limit,
                        const char* fileName);
// The same for a record that begins in a window of the sorted search.
std::size_t ParseWindowRecord(const RecordLayout& layout, const char* text, const char* limit,
                              const char* fileName);

// The length of the table's header line: the field names joined by TAB, CR LF.
std::size_t HeaderLineLength(const RecordLayout& layout);

// Writes the header line and a zero byte into destination.
// REQUIRES: destination holds HeaderLineLength(layout) + 1 bytes.
void WriteHeaderLine(const RecordLayout& layout, char* destination);

// True when [text, text + length) is exactly the table's header line.
bool IsHeaderLine(const RecordLayout& layout, const char* text, std::size_t length);

// Compares value with the text of field in the current record: -1, 0 or 1,
// negative when value sorts first. A numeric field compares by the numbers
// that ReadDecimal finds at the start of both texts (so 7, 07 and 7x are
// equal, and the empty text is 0); a text field by unsigned bytes, a prefix
// sorting first.
int CompareKey(const RecordLayout& layout, const char* value, std::uint32_t field);
// The same comparison with text standing for the field's text (a key kept
// from an earlier read of the record).
int CompareKeyText(const FieldLayout& field, const char* value, const char* text);

// True when value (zero-terminated) equals the text that a field of the n
// bytes at begin reads as once copied into its buffer, that is, cut at its
// first byte 0: the byte-for-byte test of a filter, made on the record in
// place.
inline bool FieldTextEquals(const char* value, const char* begin, std::size_t n) {
  for (std::size_t i = 0;; ++i) {
    if (i == n) return value[i] == '\0';
    if (value[i] != begin[i]) return false;
    if (value[i] == '\0') return true;  // both texts end here
  }
}

// The fields that carry a filter, as bits, of count filters (anything with
// a field member); a field beyond the mask's width is always looked at.
template <typename FilterT>
std::uint64_t FilteredFieldBits(const FilterT* filters, std::uint32_t count) {
  std::uint64_t bits = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t field = static_cast<std::uint32_t>(filters[i].field);
    bits |= field < 64 ? std::uint64_t{1} << field : 0;
  }
  return bits;
}

// The scan's test of one record: walks it as WalkRecord<Line, kRaise> does
// and sets *passes to whether the text in place of every filter's field
// passes it: FilterPasses(filter, begin, length), found beside FilterT (for
// an equality filter, FieldTextEquals of its value). filtered is
// FilteredFieldBits of the filters. Returns what the walk returns. Each
// field is also shown to onField(j, begin, length), before its test.
struct IgnoreFields {
  void operator()(std::uint32_t, const char*, std::size_t) const {}
};
template <bool kRaise, typename FilterT, typename OnField = IgnoreFields>
std::size_t WalkAndTestRecord(const RecordLayout& layout, const char* text, const char* limit,
                              const char* fileName, const FilterT* filters, std::uint32_t count,
                              std::uint64_t filtered, bool* passes, OnField&& onField = {});

namespace record_walk {

[[noreturn]] void FailNotEnoughFields(const char* fileName);
[[noreturn]] void FailNotTerminated(const char* fileName);
[[noreturn]] void FailTooManyFields(const char* fileName);
[[noreturn]] void FailTooLong(const FieldLayout& field, std::size_t n, const char* fileName);

// The separators are found 64 bytes at a time, as two masks with bit i set
// when byte i of the chunk is a TAB or an LF: with SSE2 compares where there
// are, else eight bytes at a time in plain integer arithmetic (defining
// ZB_WORD_AT_A_TIME selects that one anywhere, so that it can be tested).
constexpr std::size_t kChunk = 64;

#if defined(__SSE2__) && !defined(ZB_WORD_AT_A_TIME)
inline void ChunkMasks(const char* p, std::uint64_t* tabs, std::uint64_t* lfs) {
  const __m128i tab = _mm_set1_epi8(FieldSeparator);
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t t = 0, l = 0;
  for (int i = 0; i < 4; ++i) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    t |= static_cast<std::uint64_t>(
             static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tab))))
         << (16 * i);
    l |= static_cast<std::uint64_t>(
             static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))))
         << (16 * i);
  }
  *tabs = t;
  *lfs = l;
}
#else
// Eight bytes at a time: 0x80 marks every byte equal to the given one (the
// bit trick marks zero bytes exactly, with no false marks after a true one),
// and a multiplication gathers the eight marks into one byte.
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;

inline std::uint64_t ByteMarks(std::uint64_t word, char byte) {
  std::uint64_t x = word ^ (kEveryByte * static_cast<unsigned char>(byte));
  std::uint64_t marks = ~(((x & kLow7) + kLow7) | x | kLow7);
  return ((marks >> 7) * 0x0102040810204080ULL) >> 56;
}

inline void ChunkMasks(const char* p, std::uint64_t* tabs, std::uint64_t* lfs) {
  std::uint64_t t = 0, l = 0;
  for (int i = 0; i < 8; ++i) {
    std::uint64_t word;
    std::memcpy(&word, p + 8 * i, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    t |= ByteMarks(word, FieldSeparator) << (8 * i);
    l |= ByteMarks(word, '\n') << (8 * i);
  }
  *tabs = t;
  *lfs = l;
}
#endif

// The masks of the chunk at p, of which only the bytes before limit are
// read; the missing bytes count as neither TAB nor LF.
inline void ChunkMasks(const char* p, const char* limit, std::uint64_t* tabs, std::uint64_t* lfs) {
  std::size_t available = static_cast<std::size_t>(limit - p);
  if (available >= kChunk) {
    ChunkMasks(p, tabs, lfs);
    return;
  }
  char padded[kChunk] = {};
  std::memcpy(padded, p, available);
  ChunkMasks(padded, tabs, lfs);
}

}  // namespace record_walk

// A failed check inside WalkRecord: raises, or gives up the walk with 0.
#define ZB_RECORD_BROKEN(call) \
  do {                         \
    if constexpr (kRaise) {    \
      call;                    \
    } else {                   \
      return 0;                \
    }                          \
  } while (false)

// Always inlined: a call per record costs a scan a tenth of its time.
template <RecordText kText, bool kRaise, typename Visit>
[[gnu::always_inline]] inline std::size_t WalkRecord(const RecordLayout& layout,
                                                     const char* text, const char* limit,
                                                     const char* fileName, Visit&& visit) {
  // Kept in locals: the visitor's writes could otherwise alias them.
  const FieldLayout* const fields = layout.fields;
  const std::uint32_t last = layout.fieldCount - 1;
  std::uint32_t j = 0;      // the field being read
  const char* q = text;     // its first byte
  bool tabInLast = false;   // a TAB in an earlier chunk of the last field
  for (const char* p = text; p < limit; p += record_walk::kChunk) {
    std::uint64_t tabs, lfs;
    record_walk::ChunkMasks(p, limit, &tabs, &lfs);
    bool lineEnds = false;
    if (kText == RecordText::Line && lfs != 0) {
      // The line's LF ends the text: nothing after it counts.
      lfs &= ~lfs + 1;
      tabs &= lfs - 1;
      lineEnds = true;
    }
    for (; tabs != 0 && j < last; tabs &= tabs - 1) {
      const char* s = p + std::countr_zero(tabs);
      std::size_t n = static_cast<std::size_t>(s - q);
      if (n > fields[j].maxLength) {
        ZB_RECORD_BROKEN(record_walk::FailTooLong(fields[j], n, fileName));
      }
      visit(j, q, n);
      ++j;
      q = s + 1;
    }
    if (j < last) {
      if (lineEnds) ZB_RECORD_BROKEN(record_walk::FailNotEnoughFields(fileName));
      continue;
    }

    // The last field: tabs holds the TABs of this chunk at or after q. Its
    // end is the first LF after q with a CR before it.
    for (; lfs != 0; lfs &= lfs - 1) {
      const char* s = p + std::countr_zero(lfs);
      if (s > q && s[-1] == '\r') {
        const char* e = s - 1;
        if (tabInLast) ZB_RECORD_BROKEN(record_walk::FailTooManyFields(fileName));
        if (e >= p && (tabs & ((std::uint64_t{1} << (e - p)) - 1)) != 0) {
          ZB_RECORD_BROKEN(record_walk::FailTooManyFields(fileName));
        }
        std::size_t n = static_cast<std::size_t>(e - q);
        if (n > fields[j].maxLength) {
        ZB_RECORD_BROKEN(record_walk::FailTooLong(fields[j], n, fileName));
      }
        visit(j, q, n);
        return static_cast<std::size_t>(s + 1 - text);
      }
      if (kText == RecordText::Line) ZB_RECORD_BROKEN(record_walk::FailNotTerminated(fileName));
    }
    if (tabs != 0) tabInLast = true;
  }
  // The text ran out first.
  if (j < last) ZB_RECORD_BROKEN(record_walk::FailNotEnoughFields(fileName));
  ZB_RECORD_BROKEN(record_walk::FailNotTerminated(fileName));
}

#undef ZB_RECORD_BROKEN

template <bool kRaise, typename FilterT, typename OnField>
[[gnu::always_inline]] inline std::size_t WalkAndTestRecord(
    const RecordLayout& layout, const char* text, const char* limit, const char* fileName,
    const FilterT* filters, std::uint32_t count, std::uint64_t filtered, bool* passes,
    OnField&& onField) {
  bool pass = true;
  auto testField = [&](std::uint32_t j, const char* begin, std::size_t length) {
    onField(j, begin, length);
    if (!pass || (j < 64 && ((filtered >> j) & 1) == 0)) return;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (static_cast<std::uint32_t>(filters[i].field) == j &&
          !FilterPasses(filters[i], begin, length)) {
        pass = false;
      }
    }
  };
  std::size_t n = WalkRecord<RecordText::Line, kRaise>(layout, text, limit, fileName, testField);
  *passes = pass;
  return n;
}

#endif  // ZOEKBAAK_TEXTSTORE_PARSE_RECORD_H_
