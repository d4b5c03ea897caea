// The record parser on arbitrary bytes, against the record rules written out
// the slow way: for every input both give the same length, or the same
// message. The first byte picks the table layout and whether the text is a
// line or a window of the sorted search; the rest is the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/fail.h"
#include "table/schemas.h"
#include "table/test_layout.h"
#include "textstore/parse_record.h"

namespace {

using storage_test::TestLayout;

struct Outcome {
  std::string message;
  std::size_t length = 0;
  std::vector<std::string> fields;
};

// A line ends at its first LF; a window at the end of the text. A field other
// than the last ends at the first TAB at or after its start, the last at the
// first CR LF; the length of each is checked before the next is looked for.
Outcome Model(const RecordLayout& layout, const std::string& text, bool window) {
  std::size_t lineEnd = text.find('\n');
  std::size_t span = window || lineEnd == std::string::npos ? text.size() : lineEnd + 1;
  Outcome out;
  std::size_t q = 0;
  for (std::uint32_t j = 0; j < layout.fieldCount; ++j) {
    std::size_t e;
    if (j + 1 < layout.fieldCount) {
      e = text.find('\t', q);
      if (e == std::string::npos || e >= span) {
        out.message = "Invalid record structure: not enough fields (f.txt)";
        return out;
      }
    } else {
      e = text.find("\r\n", q);
      if (e == std::string::npos || e + 1 >= span) {
        out.message = "Invalid record structure: not correctly terminated (f.txt)";
        return out;
      }
      if (text.find('\t', q) < e) {
        out.message = "Invalid record structure: too many fields (f.txt)";
        return out;
      }
    }
    std::size_t n = e - q;
    if (n > layout.fields[j].maxLength) {
      out.message = std::string("Field ") + layout.fields[j].name + " too long, found " +
                    std::to_string(n) + " max length " +
                    std::to_string(layout.fields[j].maxLength) + " (f.txt)";
      return out;
    }

    out.fields.push_back(std::string(text.c_str() + q, n).c_str());  // cut at a byte 0
    q = e + 1;
  }
  out.length = q + 1;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static SubscriberTable subscriber;
  static InfoTable info;
  static StreetTable street;
  static TownTable town;
  static IndexTable index;
  static TestLayout layouts[] = {TestLayout(subscriber), TestLayout(info), TestLayout(street),
                                 TestLayout(town), TestLayout(index)};
  TestLayout& chosen = layouts[(data[0] >> 1) % 5];
  const bool window = (data[0] & 1) != 0;

  // Exactly the text, on the heap, so that a read past its end is caught.
  std::size_t length = size - 1;
  char* text = static_cast<char*>(std::malloc(length == 0 ? 1 : length));
  if (length > 0) std::memcpy(text, data + 1, length);
  Outcome got;
  try {
    got.length = window ? ParseWindowRecord(chosen.Layout(), text, text + length, "f.txt")
                        : ParseRecord(chosen.Layout(), text, text + length, "f.txt");
    for (std::uint32_t j = 0; j < chosen.Layout().fieldCount; ++j) {
      got.fields.push_back(chosen.Layout().fieldText[j]);
    }
  } catch (const FatalError& error) {
    got.message = error.Text();
  }
  Outcome expected = Model(chosen.Layout(), std::string(text, length), window);
  std::free(text);
  if (!expected.message.empty()) expected.fields.clear();
  if (got.message != expected.message || got.length != expected.length ||
      got.fields != expected.fields) {
    __builtin_trap();
  }
  return 0;
}
