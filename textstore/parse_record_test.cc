// ParseRecord against a plain model of the record rules (find, substr), on
// random records whose separators fall anywhere relative to the 64-byte
// chunks in which the parser looks for them.

#include "textstore/parse_record.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "table/schemas.h"
#include "table/storage_test_support.h"

namespace {

using storage_test::FatalMessage;
using storage_test::Record;
using storage_test::TestLayout;

struct Outcome {
  std::string message;  // empty: parsed
  std::size_t length = 0;
  Record fields;  // as they read from their buffers
  bool operator==(const Outcome&) const = default;
};

// The rules written out the slow way.
Outcome Model(const RecordLayout& layout, const std::string& text, const char* fileName) {
  const std::string name = fileName;
  std::size_t end = text.find('\n');
  std::size_t span = end == std::string::npos ? text.size() : end;
  Outcome out;
  Record fields;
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
      if (end == std::string::npos || end == q || text[end - 1] != '\r') {
        out.message = "Invalid record structure: not correctly terminated (" + name + ")";
        return out;
      }
      e = end - 1;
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
  out.length = end + 1;
  out.fields = fields;
  return out;
}

Outcome Parse(const RecordLayout& layout, const std::string& text, const char* fileName) {
  Outcome out;
  try {
    out.length = ParseRecord(layout, text.data(), text.data() + text.size(), fileName);
    for (std::uint32_t j = 0; j < layout.fieldCount; ++j) out.fields.push_back(layout.fieldText[j]);
  } catch (const FatalError& error) {
    out.message = error.Text();
  }
  return out;
}

// A record of about the layout's shape: mostly well formed, sometimes with a
// field too many or too few, a field over its length, a stray CR, TAB or
// byte 0, a bare LF or no terminator, and often more bytes after it.
std::string RandomRecord(const RecordLayout& layout, std::mt19937& random) {
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  std::uint32_t count = layout.fieldCount;
  if (chance(5)) ++count;
  if (chance(5) && count > 1) --count;
  std::string text;
  for (std::uint32_t j = 0; j < count; ++j) {
    if (j > 0) text += '\t';
    std::uint32_t max = j < layout.fieldCount ? layout.fields[j].maxLength : 8;
    std::uint32_t n = static_cast<std::uint32_t>(random() % (max + 1));
    if (chance(3)) n = max + 1;
    for (std::uint32_t i = 0; i < n; ++i) {
      int r = static_cast<int>(random() % 100);
      text += r == 0 ? '\0' : (r == 1 ? '\r' : static_cast<char>('a' + r % 26));
    }
    if (chance(1)) text.insert(random() % (text.size() + 1), 1, '\t');
  }
  int ending = static_cast<int>(random() % 100);
  text += ending < 90 ? "\r\n" : (ending < 95 ? "\n" : "");
  if (chance(50)) text += "x\ty\r\n";
  return text;
}

TEST(ParseRecord, AgreesWithThePlainRulesOnRandomRecords) {
  // The widest table, the narrowest, and one with more fields than a chunk
  // has bytes, so that a record's TABs fill several chunks.
  SubscriberTable subscriber;
  TownTable town;
  TestLayout subscriberLayout(subscriber);
  TestLayout townLayout(town);
  std::vector<FieldLayout> wideFields(100, FieldLayout{"F", 2, false});
  std::vector<std::vector<char>> wideBuffers(100, std::vector<char>(3));
  std::vector<char*> widePointers;
  for (std::vector<char>& b : wideBuffers) widePointers.push_back(b.data());
  const RecordLayout wide{100, wideFields.data(), widePointers.data()};

  const RecordLayout* layouts[] = {&subscriberLayout.Layout(), &townLayout.Layout(), &wide};
  std::mt19937 random(20240611);
  int failures = 0;
  for (const RecordLayout* layout : layouts) {
    for (int round = 0; round < 3000 && failures < 5; ++round) {
      std::string text = RandomRecord(*layout, random);
      Outcome expected = Model(*layout, text, "t.txt");
      Outcome got = Parse(*layout, text, "t.txt");
      if (got != expected) {
        ++failures;
        ADD_FAILURE() << "fields " << layout->fieldCount << ", record of " << text.size()
                      << " bytes: got \"" << got.message << "\" " << got.length
                      << ", expected \"" << expected.message << "\" " << expected.length;
      }
    }
  }
}

TEST(ParseRecord, SeparatorsOnEitherSideOfA64ByteBoundary) {
  // A two-field record whose TAB, CR and LF move across the place where the
  // parser's first chunk ends.
  IndexTable index;  // Key of 64 bytes, Offset of 16
  TestLayout layout(index);
  for (std::size_t keyLength = 56; keyLength <= 64; ++keyLength) {
    for (std::size_t offsetLength = 0; offsetLength <= 10; ++offsetLength) {
      std::string text = std::string(keyLength, 'k') + "\t" + std::string(offsetLength, '7') +
                         "\r\n" + "after\tit";
      SCOPED_TRACE(text);
      EXPECT_EQ(Parse(layout.Layout(), text, "k.idx"), Model(layout.Layout(), text, "k.idx"));
      std::string cut = text.substr(0, keyLength + 1 + offsetLength + 1);  // no LF
      EXPECT_EQ(Parse(layout.Layout(), cut, "k.idx").message,
                "Invalid record structure: not correctly terminated (k.idx)");
    }
  }
}

TEST(FieldTextEquals, ComparesAsTheCopiedFieldWouldRead) {
  struct Case {
    const char* value;
    std::string field;
    bool equal;
  };
  const Case kCases[] = {
      {"Jansen", "Jansen", true},
      {"Jansen", "Janse", false},
      {"Janse", "Jansen", false},
      {"", "", true},
      {"", "x", false},
      {"x", "", false},
      {"De", std::string("De\0ft", 5), true},  // the copy reads as "De"
      {"Delft", std::string("De\0ft", 5), false},
      {"", std::string("\0x", 2), true},
      {"jansen", "Jansen", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FieldTextEquals(c.value, c.field.data(), c.field.size()), c.equal)
        << c.value << " / " << c.field.size() << " bytes";
  }
}

}  // namespace
