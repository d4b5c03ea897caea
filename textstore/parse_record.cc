/*
 * Splits tab-separated records into the layout's field buffers, builds and recognises the header
 * line, and compares keys. Both parse functions go through CopyFields, which supplies the copying
 * visitor for WalkRecord; the walk does the checking and reports broken records through the
 * record_walk functions here. The buffers are shared state: CompareKey reads what the latest parse
 * left in them.
 */
#include "textstore/parse_record.h"

#include <cstring>

#include "base/fail.h"
#include "base/decimal.h"

namespace record_walk {

void FailNotEnoughFields(const char* fileName) {
  Fail(false, "Invalid record structure: not enough fields (%s)", fileName);
}

void FailNotTerminated(const char* fileName) {
  Fail(false, "Invalid record structure: not correctly terminated (%s)", fileName);
}

void FailTooManyFields(const char* fileName) {
  Fail(false, "Invalid record structure: too many fields (%s)", fileName);
}

void FailTooLong(const FieldLayout& field, std::size_t n, const char* fileName) {
  // The casts give the variadic call the exact types that %d and %u expect.
  Fail(false, "Field %s too long, found %d max length %u (%s)", field.name, static_cast<int>(n),
       static_cast<unsigned>(field.maxLength), fileName);
}

}  // namespace record_walk

namespace {

template <RecordText kText>
std::size_t CopyFields(const RecordLayout& layout, const char* text, const char* limit,
                       const char* fileName) {
  return WalkRecord<kText>(layout, text, limit, fileName,
                           [&layout](std::uint32_t j, const char* begin, std::size_t n) {
                             // The walk has already checked n against maxLength, so a buffer of
                             // maxLength + 1 bytes holds the text and its zero byte.
                             std::memcpy(layout.fieldText[j], begin, n);
                             layout.fieldText[j][n] = '\0';
                           });
}

}  // namespace

std::size_t ParseRecord(const RecordLayout& layout, const char* text, const char* limit,
                        const char* fileName) {
  return CopyFields<RecordText::Line>(layout, text, limit, fileName);
}

std::size_t ParseWindowRecord(const RecordLayout& layout, const char* text, const char* limit,
                              const char* fileName) {
  return CopyFields<RecordText::Window>(layout, text, limit, fileName);
}

std::size_t HeaderLineLength(const RecordLayout& layout) {
  std::size_t size = 2;  // CR LF
  for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
    // Every name but the first brings a TAB: names A, B and C give 2 + 1 + 2 + 2 = 7 bytes.
    size += std::strlen(layout.fields[i].name) + (i > 0 ? 1 : 0);
  }
  return size;
}

void WriteHeaderLine(const RecordLayout& layout, char* destination) {
  char* out = destination;
  for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
    if (i > 0) *out++ = FieldSeparator;
    std::size_t n = std::strlen(layout.fields[i].name);
    std::memcpy(out, layout.fields[i].name, n);
    out += n;
  }
  std::memcpy(out, RecordTerminator(), 3);  // CR LF and the zero byte
}

bool IsHeaderLine(const RecordLayout& layout, const char* text, std::size_t length) {
  // Must come first: with the total length equal, the reads below cannot run past text + length.
  if (length != HeaderLineLength(layout)) return false;
  const char* p = text;
  for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
    if (i > 0 && *p++ != FieldSeparator) return false;
    std::size_t n = std::strlen(layout.fields[i].name);
    if (std::memcmp(p, layout.fields[i].name, n) != 0) return false;
    p += n;
  }
  return p[0] == '\r' && p[1] == '\n';
}

// Needs a completed parse: one that raised may leave fields of two records side by side.
int CompareKey(const RecordLayout& layout, const char* value, std::uint32_t field) {
  return CompareKeyText(layout.fields[field], value, layout.fieldText[field]);
}

int CompareKeyText(const FieldLayout& field, const char* value, const char* text) {
  if (field.numeric) {
    std::int64_t a, b;
    ReadDecimal(value, &a);
    ReadDecimal(text, &b);
    // Distinct numbers beyond the same end of the 32-bit range, such as 3000000000 and 4000000000,
    // compare equal once clamped.
    std::int32_t x = ClampTo32(a), y = ClampTo32(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // strcmp compares as unsigned bytes, the end of a text sorting first.
  int r = std::strcmp(value, text);
  // strcmp promises only a sign, so it is reduced to -1, 0 or 1.
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
