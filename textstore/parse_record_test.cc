// ParseRecord against the plain model of the record rules
// (textstore/parse_record_model.h), on random records whose separators fall
// anywhere relative to the 64-byte chunks in which the parser looks for them.

#include "textstore/parse_record.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "table/schemas.h"
#include "table/storage_test_support.h"
#include "textstore/parse_record_model.h"

namespace {

using storage_test::ModelParse;
using storage_test::ParseOutcome;
using storage_test::Record;
using storage_test::RunParse;
using storage_test::TestLayout;

ParseOutcome Parse(const RecordLayout& layout, const std::string& text, RecordText kind,
              const char* fileName) {
  return RunParse(layout, text.data(), text.data() + text.size(), kind, fileName);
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
  if (chance(3)) text.insert(random() % (text.size() + 1), 1, '\n');
  if (chance(50)) text += chance(50) ? "x\ty\r\n" : "\tx\ty\r\n";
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
      for (RecordText kind : {RecordText::Line, RecordText::Window}) {
        ParseOutcome expected = ModelParse(*layout, text, kind, "t.txt");
        ParseOutcome got = Parse(*layout, text, kind, "t.txt");
        if (got != expected) {
          ++failures;
          ADD_FAILURE() << (kind == RecordText::Line ? "line" : "window") << ", fields "
                        << layout->fieldCount << ", record of " << text.size()
                        << " bytes: got \"" << got.message << "\" " << got.length
                        << ", expected \"" << expected.message << "\" " << expected.length;
        }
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
      for (RecordText kind : {RecordText::Line, RecordText::Window}) {
        EXPECT_EQ(Parse(layout.Layout(), text, kind, "k.idx"),
                  ModelParse(layout.Layout(), text, kind, "k.idx"));
        std::string cut = text.substr(0, keyLength + 1 + offsetLength + 1);  // no LF
        EXPECT_EQ(Parse(layout.Layout(), cut, kind, "k.idx").message,
                  "Invalid record structure: not correctly terminated (k.idx)");
      }
    }
  }
}

// The same bytes as a line and in a window of the sorted search: in a window
// a bare LF does not end the record, the last field runs to the first CR LF.
TEST(ParseRecord, LinesEndAtTheirFirstLfWindowsAtTheFirstCrLf) {
  struct Case {
    const char* name;
    std::string text;
    std::string line;    // the message read as a line; empty: parses
    std::string window;  // the message read in a window; empty: parses
  };
  const std::string notEnough = "Invalid record structure: not enough fields (town.txt)";
  const std::string notTerminated = "Invalid record structure: not correctly terminated (town.txt)";
  const std::string tooMany = "Invalid record structure: too many fields (town.txt)";
  const Case kCases[] = {
      {"bare LF, then a record", "85\tDen Helder\n85\tDen Helder\r\n", notTerminated, tooMany},
      {"bare LF inside the last field", "85\tDen\nHelder\r\n", notTerminated, ""},
      {"bare LF, no CR LF after it", "85\tDen Helder\n86\tX", notTerminated, notTerminated},
      {"bare LF in the first field", "85\n6\tX\r\n", notEnough, ""},
      {"bare LF making the first field too long", "8500\n6\tX\r\n", notEnough,
       "Field TownId too long, found 6 max length 5 (town.txt)"},
      {"CR LF before the TAB", "85\r\n6\tX\r\n", notEnough, ""},
      {"well formed, more after it", "85\tX\r\n\t\t\n", "", ""},
  };
  TownTable town;
  TestLayout layout(town);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(layout.Layout(), c.text, RecordText::Line, "town.txt").message, c.line);
    EXPECT_EQ(Parse(layout.Layout(), c.text, RecordText::Window, "town.txt").message, c.window);
  }
  ParseOutcome inside =
      Parse(layout.Layout(), "85\tDen\nHelder\r\nrest", RecordText::Window, "town.txt");
  EXPECT_EQ(inside.length, 15u);
  EXPECT_EQ(inside.fields, (Record{"85", "Den\nHelder"}));
}

// A field's length is checked before the separator of the next field is
// looked for, and the last field's TAB before its length.
TEST(ParseRecord, ChecksRunFieldByField) {
  SubscriberTable subscriber;
  TestLayout layout(subscriber);
  const std::string phoneTooLong = "1\t" + std::string(16, '9') + "\tno more tabs\r\n";
  for (RecordText kind : {RecordText::Line, RecordText::Window}) {
    EXPECT_EQ(Parse(layout.Layout(), phoneTooLong, kind, "subscriber.txt").message,
              "Field Phone too long, found 16 max length 15 (subscriber.txt)");
  }
  TownTable town;
  TestLayout townLayout(town);
  const std::string lastTooLongWithTab = "1\t" + std::string(51, 'n') + "\t\r\n";
  EXPECT_EQ(Parse(townLayout.Layout(), lastTooLongWithTab, RecordText::Line, "town.txt").message,
            "Invalid record structure: too many fields (town.txt)");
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
