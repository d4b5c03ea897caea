// The record parser on arbitrary bytes, against the record rules written out
// the slow way (textstore/parse_record_model.h): for every input both give
// the same length and fields, or the same message. The first byte picks the
// table layout and whether the text is a line or a window of the sorted
// search; the rest is the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "table/schemas.h"
#include "table/test_layout.h"
#include "textstore/parse_record.h"
#include "textstore/parse_record_model.h"

using storage_test::ModelParse;
using storage_test::ParseOutcome;
using storage_test::RunParse;
using storage_test::TestLayout;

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
  const RecordText kind = window ? RecordText::Window : RecordText::Line;
  ParseOutcome got = RunParse(chosen.Layout(), text, text + length, kind, "f.txt");
  ParseOutcome expected = ModelParse(chosen.Layout(), std::string(text, length), kind, "f.txt");
  std::free(text);
  if (got != expected) __builtin_trap();
  return 0;
}
