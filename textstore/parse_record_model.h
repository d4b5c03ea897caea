#ifndef ZOEKBAAK_TEXTSTORE_PARSE_RECORD_MODEL_H_
#define ZOEKBAAK_TEXTSTORE_PARSE_RECORD_MODEL_H_

// For tests and fuzz targets (no test framework needed): the record rules of
// ParseRecord written out the slow way (find, substr), and ParseRecord's own
// answer in the same shape, so that the two can be compared on any text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fail.h"
#include "textstore/parse_record.h"
#include "textstore/record_layout.h"

namespace storage_test {

// What parsing one text gives: a message, or a length and the field texts.
struct ParseOutcome {
  std::string message;  // empty: parsed
  std::size_t length = 0;
  std::vector<std::string> fields;  // as they read from their buffers; empty on a message
  bool operator==(const ParseOutcome&) const = default;
};

// The rules. A line ends at its first LF; a window goes on to the end of the
// text. A field other than the last ends at the first TAB at or after its
// start, the last at the first CR LF; the length of each is checked before
// the next is looked for.
inline ParseOutcome ModelParse(const RecordLayout& layout, const std::string& text,
                               RecordText kind, const char* fileName) {
  const std::string name = fileName;
  std::size_t lineEnd = text.find('\n');
  std::size_t span = kind == RecordText::Window || lineEnd == std::string::npos ? text.size()
                                                                               : lineEnd + 1;
  ParseOutcome out;
  std::vector<std::string> fields;
  std::size_t q = 0;
  for (std::uint32_t j = 0; j < layout.fieldCount; ++j) {
    std::size_t e;
    if (j + 1 < layout.fieldCount) {
      e = text.find('\t', q);
      if (e == std::string::npos || e >= span) {
        out.message = "Invalid record structure: not enough fields (" + name + ")";
        return out;
      }
    } else {
      e = text.find("\r\n", q);
      if (e == std::string::npos || e + 1 >= span) {
        out.message = "Invalid record structure: not correctly terminated (" + name + ")";
        return out;
      }
      if (text.find('\t', q) < e) {
        out.message = "Invalid record structure: too many fields (" + name + ")";
        return out;
      }
    }
    std::size_t n = e - q;
    if (n > layout.fields[j].maxLength) {
      out.message = std::string("Field ") + layout.fields[j].name + " too long, found " +
                    std::to_string(n) + " max length " +
                    std::to_string(layout.fields[j].maxLength) + " (" + name + ")";
      return out;
    }
    fields.push_back(std::string(text.c_str() + q, n).c_str());  // cut at a byte 0
    q = e + 1;
  }
  out.length = q + 1;
  out.fields = fields;
  return out;
}

// ParseRecord (a Line) or ParseWindowRecord (a Window) on [begin, end).
inline ParseOutcome RunParse(const RecordLayout& layout, const char* begin, const char* end,
                             RecordText kind, const char* fileName) {
  ParseOutcome out;
  try {
    out.length = kind == RecordText::Line ? ParseRecord(layout, begin, end, fileName)
                                          : ParseWindowRecord(layout, begin, end, fileName);
    for (std::uint32_t j = 0; j < layout.fieldCount; ++j) out.fields.push_back(layout.fieldText[j]);
  } catch (const FatalError& error) {
    out.message = error.Text();
  }
  return out;
}

}  // namespace storage_test

#endif  // ZOEKBAAK_TEXTSTORE_PARSE_RECORD_MODEL_H_
