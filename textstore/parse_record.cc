#include "textstore/parse_record.h"

#include <cstring>

#include "cli/fail.h"
#include "textstore/decimal.h"

std::size_t ParseRecord(const RecordLayout& layout, const char* text, const char* limit,
                        const char* fileName) {
  // The record's extent: up to and including its first LF.
  const char* lf = static_cast<const char*>(
      std::memchr(text, '\n', static_cast<std::size_t>(limit - text)));
  const char* end = lf != nullptr ? lf : limit;

  const char* q = text;
  const std::uint32_t last = layout.fieldCount - 1;
  for (std::uint32_t j = 0; j < layout.fieldCount; ++j) {
    const char* e;
    if (j < last) {
      e = static_cast<const char*>(
          std::memchr(q, FieldSeparator, static_cast<std::size_t>(end - q)));
      if (e == nullptr) Fail(false, "Invalid record structure: not enough fields (%s)", fileName);
    } else {
      // The first CR LF at or after q is the one that ends the record, as no
      // LF comes before it.
      if (lf == nullptr || lf == q || lf[-1] != '\r') {
        Fail(false, "Invalid record structure: not correctly terminated (%s)", fileName);
      }
      e = lf - 1;
      if (std::memchr(q, FieldSeparator, static_cast<std::size_t>(e - q)) != nullptr) {
        Fail(false, "Invalid record structure: too many fields (%s)", fileName);
      }
    }
    std::size_t n = static_cast<std::size_t>(e - q);
    const FieldLayout& field = layout.fields[j];
    if (n > field.maxLength) {
      Fail(false, "Field %s too long, found %d max length %u (%s)", field.name,
           static_cast<int>(n), static_cast<unsigned>(field.maxLength), fileName);
    }
    std::memcpy(layout.fieldText[j], q, n);
    layout.fieldText[j][n] = '\0';
    q = e + 1;
  }
  return static_cast<std::size_t>(lf + 1 - text);
}

std::size_t HeaderLineLength(const RecordLayout& layout) {
  std::size_t size = 2;  // CR LF
  for (std::uint32_t i = 0; i < layout.fieldCount; ++i) {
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

int CompareKey(const RecordLayout& layout, const char* value, std::uint32_t field) {
  const char* text = layout.fieldText[field];
  if (layout.fields[field].numeric) {
    std::int64_t a, b;
    ReadDecimal(value, &a);
    ReadDecimal(text, &b);
    std::int32_t x = ClampTo32(a), y = ClampTo32(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // strcmp compares as unsigned bytes, the end of a text sorting first.
  int r = std::strcmp(value, text);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
