/*
 * Checks the number, index key, record splitting and field value rules of a directory's tables.
 * Most tests walk a table of cases and stream the input text into each expectation, so a failure
 * shows which row broke. Expected errors are compared as whole messages, label included, so
 * rewording a message means changing the rows here too. ErrorOf turns a raised FatalError into a
 * string, which lets accepted and refused input share one comparison. The value checks work on
 * fields that RecordSplitter has already cut, so every line in that table must split without error
 * first.
 */
#include "zbtool/directory_format.h"

#include <gtest/gtest.h>

#include <string>

#include "base/fail.h"

namespace {

// Zero in any spelling ("0", "000", "-0") becomes the empty string, and empty input counts as
// zero. Leading zeros and a plus sign are dropped, so "-0012" gives "-12". The value decides the
// range, not the length: a 1 behind many zeros passes, while 2147483648 is one too large for 32
// bits.
TEST(CanonicalNumber, AcceptsAndRewrites) {
  struct Case {
    const char* text;
    bool accepted;
    const char* canonical;
  };
  const Case kCases[] = {
      {"", true, ""},          {"0", true, ""},          {"000", true, ""},
      {"-0", true, ""},        {"+0", true, ""},         {"7", true, "7"},
      {"007", true, "7"},      {"+12", true, "12"},      {"-12", true, "-12"},
      {"-0012", true, "-12"},  {"2147483647", true, "2147483647"},
      {"-2147483648", true, "-2147483648"},              {"2147483648", false, ""},
      {"00000000000000000001", true, "1"},               {"99999999999999999999", false, ""},
      {"12a", false, ""},      {" 12", false, ""},       {"12 ", false, ""},
      {"+", false, ""},        {"-", false, ""},         {"1.5", false, ""},
      {"--1", false, ""},      {"\xB2", false, ""},
  };
  for (const Case& c : kCases) {
    // Starts with a marker so that a row expecting "" fails if the function accepts the text but
    // never writes its result.
    std::string canonical = "unchanged";
    EXPECT_EQ(CanonicalNumber(c.text, &canonical), c.accepted) << '"' << c.text << '"';
    if (c.accepted) {
      EXPECT_EQ(canonical, c.canonical) << '"' << c.text << '"';
      // The two functions must agree: whatever CanonicalNumber produces has to pass
      // IsCanonicalNumber.
      EXPECT_TRUE(IsCanonicalNumber(canonical)) << canonical;
    }
  }
}

// "0" is among the refused texts because zero has the empty string as its one canonical form.
TEST(CanonicalNumber, RecognisesOnlyTheCanonicalForm) {
  const char* const kCanonical[] = {"", "1", "-1", "10", "2147483647", "-2147483648"};
  const char* const kOther[] = {"0", "-0", "01", "+1", "-01", " 1", "1x", "-", "2147483648"};
  for (const char* text : kCanonical) EXPECT_TRUE(IsCanonicalNumber(text)) << text;
  for (const char* text : kOther) EXPECT_FALSE(IsCanonicalNumber(text)) << text;
}

TEST(NumberSortKey, OrdersAsTheValues) {
  // Holds the places where a wrong encoding shows: the sign change, 9 and 10 (as text "10" sorts
  // before "9"), and 255 and 256, where a second byte comes into use. The minimum is written as a
  // subtraction because 2147483648 does not fit a 32-bit int.
  const std::int32_t kValues[] = {-2147483647 - 1, -100, -1, 0, 1, 9, 10, 255, 256, 2147483647};
  for (std::int32_t a : kValues) {
    for (std::int32_t b : kValues) {
      std::string ka, kb;
      AppendNumberSortKey(a, &ka);
      AppendNumberSortKey(b, &kb);
      // Each pair is tried in both directions, so two different values can never share a key.
      EXPECT_EQ(ka < kb, a < b) << a << " " << b;
    }
  }
}

TEST(IndexKey, JoinsTheIndexFieldsInDefinitionOrder) {
  std::uint32_t count = 0;
  const IndexDef* indexes = nullptr;
  SchemaOf(DirectoryTable::kStreet).Indexes(&count, &indexes);
  // Stops the test here on a wrong count, before indexes[1] is read.
  ASSERT_EQ(count, 2u);
  std::string_view fields[kMaxFields];
  RecordSplitter(SchemaOf(DirectoryTable::kStreet)).Split("12\t345\tKerkstraat\r\n", "street.txt", fields);
  std::string key;
  IndexKey(indexes[0], fields, &key);
  EXPECT_EQ(key, "12|345");
  // The key still holds "12|345" from the first index, so this also shows that IndexKey replaces
  // the text instead of appending to it.
  IndexKey(indexes[1], fields, &key);
  EXPECT_EQ(key, "Kerkstraat");
}

// The text of the FatalError that f raises, or "" when it raises none.
template <typename F>
std::string ErrorOf(F f) {
  // Only FatalError is caught; any other exception escapes and fails the test.
  try {
    f();
    return "";
  } catch (const FatalError& error) {
    return error.Text();
  }
}

TEST(RecordSplitter, SplitsAsTheProgramReadsAndNamesTheLabel) {
  const RecordSplitter towns(SchemaOf(DirectoryTable::kTown));
  // The flag lets the ten-digit "0000000010" through for TownId, which is otherwise limited to 5
  // characters. The Town text keeps its limit of 50.
  const RecordSplitter wide(SchemaOf(DirectoryTable::kTown), true);
  struct Case {
    const RecordSplitter* splitter;
    std::string line;
    const char* error;  // "" when the line splits
  };
  const Case kCases[] = {
      {&towns, "10\tEde\r\n", ""},
      {&towns, "10\tEde\r\nignored", ""},
      {&towns, "10\tEde\n", "Invalid record structure: not correctly terminated (t line 1)"},
      {&towns, "10\tEde", "Invalid record structure: not correctly terminated (t line 1)"},
      {&towns, "10\r\n", "Invalid record structure: not enough fields (t line 1)"},
      {&towns, "10\tEde\tNL\r\n", "Invalid record structure: too many fields (t line 1)"},
      {&towns, "123456\tEde\r\n", "Field TownId too long, found 6 max length 5 (t line 1)"},
      {&wide, "0000000010\tEde\r\n", ""},
      {&wide, "1\t" + std::string(51, 'x') + "\r\n",
       "Field Town too long, found 51 max length 50 (t line 1)"},
  };
  for (const Case& c : kCases) {
    std::string_view fields[kMaxFields];
    EXPECT_EQ(ErrorOf([&] { c.splitter->Split(c.line, "t line 1", fields); }), c.error) << c.line;
    std::string problem;
    // Split and TrySplit must judge alike: where one raises a message, the other returns false and
    // leaves the same text in problem, which stays empty on success.
    EXPECT_EQ(c.splitter->TrySplit(c.line, "t line 1", fields, &problem), *c.error == '\0');
    EXPECT_EQ(problem, c.error);
  }
  std::string_view fields[kMaxFields];
  towns.Split("10\tEde\r\n", "t", fields);
  EXPECT_EQ(fields[0], "10");
  EXPECT_EQ(fields[1], "Ede");
  EXPECT_TRUE(towns.IsHeader("TownId\tTown\r\n"));
  // A header needs CR LF just as a record does; a bare LF is not enough.
  EXPECT_FALSE(towns.IsHeader("TownId\tTown\n"));
}

TEST(CheckFieldValues, RefusesWhatTheProgramCannotReadOrShow) {
  constexpr ValueRules R = ValueRules::kReadable, W = ValueRules::kWritten;
  struct Case {
    DirectoryTable table;
    std::string line;
    ValueRules rules;
    const char* error;  // "" when accepted
  };
  // A text with a zero byte is built with an explicit length of 8, since the plain constructor
  // would stop at that byte. Several lines appear under both rule sets: AreaCodeLen 8 and house
  // number -50 are refused for writing but accepted for reading. An empty Housenumber passes even
  // under kWritten, as the last row shows.
  const Case kCases[] = {
      {DirectoryTable::kTown, "10\tEde\r\n", W, ""},
      {DirectoryTable::kTown, std::string("10\tE\0e\r\n", 8), W,
       "Record contains a zero byte (L)"},
      {DirectoryTable::kTown, "1x\tEde\r\n", R, "Field TownId is not a number: \"1x\" (L)"},
      {DirectoryTable::kTown, "1 \tEde\r\n", R, "Field TownId is not a number: \"1 \" (L)"},
      // The program reads these numbers; only a written directory needs them canonical.
      {DirectoryTable::kTown, "+010\tEde\r\n", R, ""},
      {DirectoryTable::kTown, " 10\tEde\r\n", R, ""},
      {DirectoryTable::kTown, "010\tEde\r\n", W,
       "Field TownId is not a number in canonical form: \"010\" (L)"},
      {DirectoryTable::kInfo, "1\t1\t0201234567\t7\tfax\r\n", W, ""},
      {DirectoryTable::kInfo, "1\t1\t0201234567\t8\tfax\r\n", W,
       "Field AreaCodeLen is 8, outside 0 to 7 (L)"},
      {DirectoryTable::kSubscriber, "1\t0201234567\t9\t1\t1\t1\t\t\tX\t\t\t\tt\t\t\r\n", W,
       "Field AreaCodeLen is 9, outside 0 to 7 (L)"},
      {DirectoryTable::kSubscriber, "1\t0201234567\t3\t1\t1\t-50\t\t\tX\t\t\t\tt\t\t\r\n", W,
       "Field Housenumber is -50, outside 0 to 2147483647 (L)"},
      // The program reads these; only a directory that zbtool writes refuses them.
      {DirectoryTable::kSubscriber, "1\t0201234567\t3\t1\t1\t-50\t\t\tX\t\t\t\tt\t\t\r\n", R, ""},
      {DirectoryTable::kInfo, "1\t1\t0201234567\t8\tfax\r\n", R, ""},
      {DirectoryTable::kTown, std::string("10\tE\0e\r\n", 8), R, ""},
      {DirectoryTable::kSubscriber, "1\t0201234567\t3\t-1\t-1\t\t\t\tX\t\t\t\tt\t\t\r\n", W, ""},
  };
  for (const Case& c : kCases) {
    const Table& schema = SchemaOf(c.table);
    std::string_view fields[kMaxFields];
    // Split runs outside ErrorOf, so a row with a malformed line fails the test instead of passing
    // as a value error.
    RecordSplitter(schema).Split(c.line, "L", fields);
    EXPECT_EQ(ErrorOf([&] { CheckFieldValues(schema, fields, c.rules, "L"); }), c.error)
        << c.line;
  }
}

}  // namespace
