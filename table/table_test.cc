// The table object: filters, the cursor, field access and its lifecycle.

#include <gtest/gtest.h>

#include <cstdint>

#include <climits>
#include <string>
#include <vector>

#include "table/schemas.h"
#include "table/storage_test_support.h"

namespace {

using storage_test::FatalMessage;
using storage_test::Lines;
using storage_test::ReadAll;
using storage_test::Record;
using storage_test::ScratchDirectory;

TEST(TableFilter, LengthLimitIsTheFieldsMaxLength) {
  TownTable town;
  town.SetFilter(std::string(50, 'x').c_str(), town_field::kTown);
  EXPECT_EQ(FatalMessage([&] { town.SetFilter(std::string(51, 'y').c_str(), town_field::kTown); }),
            "Filter waarde \"" + std::string(51, 'y') + "\" voor veld Town is te lang");
  // The refused value changed nothing: the first one still filters.
  ScratchDirectory dir;
  dir.Write("town.txt", Lines({{"1", std::string(50, 'x')}, {"2", "y"}}));
  town.Open("r");
  EXPECT_EQ(ReadAll(town), (std::vector<Record>{{"1", std::string(50, 'x')}}));
}

TEST(TableFilter, ASecondFilterOnAFieldReplacesTheFirstInItsPlace) {
  ScratchDirectory dir;
  dir.Write("street.txt", Lines({{"1", "5", "Markt"}, {"2", "5", "Markt"}, {"2", "6", "Markt"}}));
  StreetTable street;
  street.Open("r");
  street.SetFilter("1", street_field::kStreetId);
  street.SetFilter("5", street_field::kTownId);
  street.SetFilter("2", street_field::kStreetId);
  EXPECT_EQ(ReadAll(street), (std::vector<Record>{{"2", "5", "Markt"}}));
}

TEST(TableFilter, NumberFilterTexts) {
  struct Case {
    std::int32_t number;
    const char* key;
  };
  const Case kCases[] = {{0, ""}, {7, "7"}, {-42, "-42"}, {99999, "99999"}};
  ScratchDirectory dir;
  dir.Write("town.txt", Lines({{"-42", "min"}, {"", "zero"}, {"7", "seven"}, {"99999", "max"}}));
  TownTable town;
  town.Open("r");
  for (const Case& c : kCases) {
    town.SetNumberFilter(c.number, town_field::kTown == 1 ? town_field::kTownId : 0);
    std::vector<Record> got = ReadAll(town);
    ASSERT_EQ(got.size(), 1u) << c.number;
    EXPECT_EQ(got[0][town_field::kTownId], c.key);
  }
  // The ends of the range, too long for the field, show their text in the error.
  EXPECT_EQ(storage_test::FatalMessage([&] { town.SetNumberFilter(INT32_MIN, town_field::kTownId); }),
            "Filter waarde \"-2147483648\" voor veld TownId is te lang");
  EXPECT_EQ(storage_test::FatalMessage([&] { town.SetNumberFilter(INT32_MAX, town_field::kTownId); }),
            "Filter waarde \"2147483647\" voor veld TownId is te lang");
}

// The filter kinds beside equality, each read once on the text file and once
// through a scan beside an equality filter on the sort field, against the
// records a plain reading of the kind's rule picks.
TEST(TableFilter, KindsBesideEquality) {
  struct Case {
    const char* label;
    FilterKind kind;
    const char* value;
    const char* upper;
    std::vector<std::string> ids;
  };
  const std::vector<Case> kCases = {
      {"prefix keeps case", FilterKind::kPrefix, "Am", "", {"1", "2"}},
      {"prefix of small letters", FilterKind::kPrefix, "am", "", {"4"}},
      {"folded prefix", FilterKind::kFoldedPrefix, "aM", "", {"1", "2", "4"}},
      {"folded accented capital", FilterKind::kFoldedPrefix, "\xc9", "", {"5"}},
      {"whole text is a prefix", FilterKind::kFoldedPrefix, "ede", "", {"6"}},
      {"longer than the text", FilterKind::kFoldedPrefix, "Edese", "", {}},
      {"empty prefix sets nothing", FilterKind::kFoldedPrefix, "", "", {"1", "2", "3", "4", "5", "6"}},
      {"range by byte order, upper as a prefix", FilterKind::kRange, "Amstelveen", "B", {"1", "2", "3"}},
      {"range of one text", FilterKind::kRange, "Ede", "Ede", {"6"}},
      {"empty range", FilterKind::kRange, "Z", "A", {}},
      {"one of", FilterKind::kOneOf, "xB", "", {}},
      {"sound key", FilterKind::kPhonetic, "AMSTERDAMM", "", {"1"}},
      {"sound key of none", FilterKind::kPhonetic, "Amstel", "", {}},
      // 56 bytes, longer than the field, but its key is that of Amsterdam.
      {"sound key of a text that holds prefixes", FilterKind::kPhonetic,
       "van der den ter ten te het de van der den ter Amsterdamm", "", {"1"}},
      {"holds the text, case aside", FilterKind::kFoldedContains, "STEL", "", {"2"}},
      {"holds the empty text", FilterKind::kFoldedContains, "", "", {"1", "2", "3", "4", "5", "6"}},
  };
  ScratchDirectory dir;
  dir.Write("town.txt", Lines({{"1", "Amsterdam"}, {"2", "Amstelveen"}, {"3", "Baarn"},
                               {"4", "amen"}, {"5", "\xe9pe"}, {"6", "Ede"}}));
  TownTable town;
  town.Open("r");
  for (const Case& c : kCases) {
    town.ClearFilters();
    if (c.kind == FilterKind::kRange) {
      town.SetRangeFilter(c.value, c.upper, town_field::kTown);
    } else {
      town.SetFilter(c.value, town_field::kTown, c.kind);
    }
    std::vector<std::string> got;
    for (const Record& r : ReadAll(town)) got.push_back(r[town_field::kTownId]);
    EXPECT_EQ(got, c.ids) << c.label;
  }

  // A one-letter field for the one-of kind, and two kinds on one field.
  dir.Write("town.txt", Lines({{"1", "m"}, {"2", "t"}, {"3", ""}, {"4", "b"}}));
  town.Close();
  town.Open("r");
  town.SetFilter("mb", town_field::kTown, FilterKind::kOneOf);
  EXPECT_EQ(ReadAll(town), (std::vector<Record>{{"1", "m"}, {"4", "b"}}));
  town.SetFilter("b", town_field::kTown);
  EXPECT_EQ(ReadAll(town), (std::vector<Record>{{"4", "b"}}));
  // A prefix on the sort field does not drive the sorted search: all of the
  // file is read, not only a run of equal keys.
  town.ClearFilters();
  town.SetFilter("", town_field::kTownId, FilterKind::kPrefix);
  town.SetFilter("4", town_field::kTownId, FilterKind::kPrefix);
  EXPECT_EQ(ReadAll(town), (std::vector<Record>{{"4", "b"}}));
}

// A stop that counts how often a read asks it, and says yes from the
// stopAt-th question on (never, for 0).
class CountingStop : public ReadStop {
 public:
  explicit CountingStop(std::uint32_t stopAt) : stopAt_(stopAt) {}
  bool StopNow() override { return ++asked_ == stopAt_; }
  std::uint32_t asked() const { return asked_; }

 private:
  std::uint32_t stopAt_;
  std::uint32_t asked_ = 0;
};

TEST(TableReadStop, ALongScanWithoutHitsAsksEveryFewThousandRecordsAndStops) {
  // Only the last record passes the filter, so the read passes over all the
  // others before it can deliver anything.
  constexpr std::uint32_t kRecords = 3 * ReadStop::kRecordsPerStopCheck + 10;
  std::vector<Record> records;
  for (std::uint32_t i = 1; i <= kRecords; ++i) {
    records.push_back({std::to_string(i), i == kRecords ? "Zwolle" : "Amsterdam"});
  }
  ScratchDirectory dir;
  dir.Write("town.txt", Lines(records));
  TownTable town;
  town.Open("r");

  struct Case {
    std::uint32_t stopAt;
    bool found;
    std::uint32_t asked;
  };
  const Case kCases[] = {{0, true, 3}, {1, false, 1}, {2, false, 2}};
  for (const Case& c : kCases) {
    CountingStop stop(c.stopAt);
    town.SetReadStop(&stop);
    town.ClearFilters();
    town.SetFilter("zw", town_field::kTown, FilterKind::kFoldedPrefix);
    EXPECT_EQ(town.Next(), c.found) << c.stopAt;
    if (c.found) {
      EXPECT_EQ(town.GetNumber(town_field::kTownId), static_cast<std::int32_t>(kRecords));
    }
    EXPECT_EQ(stop.asked(), c.asked) << c.stopAt;
    // A stopped read stays at its end.
    if (!c.found) {
      EXPECT_FALSE(town.Next()) << c.stopAt;
    }
    town.SetReadStop(nullptr);
  }
}

TEST(TableCursor, StaysAtItsEndUntilResetThenReadsAgainFromTheStart) {
  ScratchDirectory dir;
  dir.Write("town.txt", Lines({{"1", "A"}, {"2", "B"}}));
  TownTable town;
  town.Open("r");
  EXPECT_EQ(ReadAll(town).size(), 2u);
  EXPECT_FALSE(town.Next());
  EXPECT_FALSE(town.Next());
  town.ClearFilters();  // no filters: still a restart
  EXPECT_EQ(ReadAll(town).size(), 2u);
  town.ResetCursor();
  EXPECT_EQ(ReadAll(town).size(), 2u);
}

TEST(TableCursor, CloseTwiceAndThenTheDestructorAreHarmless) {
  ScratchDirectory dir;
  dir.Write("town.txt", Lines({{"1", "A"}}));
  TownTable town;
  town.Open("r");
  town.SetFilter("A", town_field::kTown);
  ASSERT_TRUE(town.Next());
  town.Close();
  town.Close();
  // Filters do not survive Close: after reopening every record is read.
  town.Open("r");
  EXPECT_EQ(ReadAll(town).size(), 1u);
}

TEST(TableCursor, AFailingAllocationAnywhereIsReportedAndLeaksNothing) {
  ScratchDirectory dir;
  std::vector<Record> records;
  for (int i = 1; i <= 40; ++i) {
    records.push_back({std::to_string(i), std::string(static_cast<std::size_t>(i), 'n')});
  }
  dir.Write("town.txt", Lines(records));
  for (std::uint32_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    bool completed = false;
    FailAllocationAfter(n);
    std::string message = FatalMessage([&] {
      TownTable town;
      town.Open("r");
      town.SetNumberFilter(20, town_field::kTownId);
      ASSERT_TRUE(town.Next());
      town.ClearFilters();
      while (town.Next()) {
      }
      completed = true;
    });
    FailAllocationAfter(0);
    if (completed) {
      EXPECT_GT(n, 1u) << "the operation allocates, so the first failure must show";
      break;
    }
    EXPECT_EQ(message.rfind("Out of memory: failed to allocate ", 0), 0u) << message;
    ASSERT_LT(n, 200u);
  }
}

TEST(GetNumber, ConversionRules) {
  struct Case {
    const char* text;
    std::int32_t value;
    bool numeric;
  };
  const Case kCases[] = {
      {"", 0, true},           {"42", 42, true},         {"  42", 42, true},
      {"-7", -7, true},        {"+7", 7, true},          {"0042", 42, true},
      {"2147483647", INT_MAX, true},  {"2147483648", INT_MAX, true},
      {"-2147483649", INT_MIN, true}, {"99999999999999999999999", INT_MAX, true},
      {"42x", 0, false},       {"42 ", 0, false},        {"  ", 0, false},
      {"-", 0, false},         {"x", 0, false},
  };
  ScratchDirectory dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    dir.Write("strname.idx", Lines({{c.text, "1"}}));
    IndexTable index;
    index.OpenIndex("strname", "r");
    ASSERT_TRUE(index.Next());
    if (c.numeric) {
      EXPECT_EQ(index.GetNumber(index_field::kKey), c.value);
    } else {
      EXPECT_EQ(FatalMessage([&] { index.GetNumber(index_field::kKey); }),
                std::string("Conversion error, ") + c.text + " is not numeric");
    }
  }
}

TEST(PhoneTable, AreaCodeAndLocalNumberSplitThePhoneText) {
  struct Case {
    const char* phone;
    const char* length;
    const char* areaCode;
    const char* local;
  };
  const Case kCases[] = {
      {"0101234567", "3", "010", "1234567"},
      {"0101234567", "", "", "0101234567"},
      {"0101234567", "0", "", "0101234567"},
      {"0201", "9", "0201", ""},  // longer than the text: nothing read past it
  };
  ScratchDirectory dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.phone + std::string(" ") + c.length);
    dir.Write("info.txt", Lines({{"1", "1", c.phone, c.length, "x"}}));
    InfoTable info;
    info.Open("r");
    ASSERT_TRUE(info.Next());
    char area[16], local[16];
    EXPECT_STREQ(info.AreaCode(area), c.areaCode);
    EXPECT_STREQ(info.LocalNumber(local), c.local);
  }
}

TEST(InfoTable, InfoKindFromTheStartOfRemarks) {
  struct Case {
    const char* remarks;
    const char* kind;
  };
  const Case kCases[] = {
      {"fax kantoor", "f"},          {"fax", "f"},
      {"Fax", "t"},                  {"fa", "t"},
      {"mobiele telefoon Jan", "m"}, {"mobiele telefoo", "t"},
      {"Mobiele telefoon", "t"},     {"", "t"},
  };
  ScratchDirectory dir;
  for (const Case& c : kCases) {
    dir.Write("info.txt", Lines({{"1", "1", "", "", c.remarks}}));
    InfoTable info;
    info.Open("r");
    ASSERT_TRUE(info.Next());
    char kind[2];
    EXPECT_STREQ(info.InfoKind(kind), c.kind) << c.remarks;
  }
}

// The stored bytes, whatever the output set; a small destination is cut, never
// overrun.
TEST(GetText, DeliversStoredBytesCutToTheDestination) {
  ScratchDirectory dir;
  dir.Write("town.txt", Lines({{"1", "Br\xe9" "da"}}));
  TownTable town;
  town.Open("r");
  ASSERT_TRUE(town.Next());
  char text[51];
  EXPECT_STREQ(town.GetText(text, town_field::kTown), "Br\xe9" "da");
  char small[5] = {'#', '#', '#', '#', '#'};
  char guard = '#';
  EXPECT_STREQ(town.GetText(small, 4, town_field::kTown), "Br\xe9");
  EXPECT_EQ(small[4], '#');
  EXPECT_STREQ(town.GetText(&guard, 1, town_field::kTown), "");
}

// Street lookups choose between the two street indexes and the scan.
class StreetIndexes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string table = Lines({{"12", "345", "Markt"}, {"12", "346", "Kerkstraat"},
                               {"13", "345", "Markt"}});
    dir_.Write("street.txt", table);
    dir_.Write("strnum.idx", Lines({{"12|345", "0"}, {"12|346", "14"}, {"13|345", "33"}}));
    // strname rows name the second Markt first.
    dir_.Write("strname.idx", Lines({{"Kerkstraat", "14"}, {"Markt", "33"}, {"Markt", "0"}}));
  }
  ScratchDirectory dir_;
};

TEST_F(StreetIndexes, EachFilterSetFindsItsRecordsInItsOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, const char*>> filters;
    std::vector<Record> expected;
  };
  const Case kCases[] = {
      {"strnum: both fields", {{street_field::kStreetId, "12"}, {street_field::kTownId, "345"}},
       {{"12", "345", "Markt"}}},
      {"strname: index row order", {{street_field::kStreet, "Markt"}},
       {{"13", "345", "Markt"}, {"12", "345", "Markt"}}},
      {"strname with a second filter", {{street_field::kStreet, "Markt"}, {street_field::kStreetId, "12"}},
       {{"12", "345", "Markt"}}},
      {"StreetId alone: scan in file order", {{street_field::kStreetId, "12"}},
       {{"12", "345", "Markt"}, {"12", "346", "Kerkstraat"}}},
      {"absent key", {{street_field::kStreet, "Dam"}}, {}},
  };
  StreetTable street;
  street.Open("r");
  for (const Case& c : kCases) {
    street.ClearFilters();
    for (const auto& [field, value] : c.filters) street.SetFilter(value, field);
    EXPECT_EQ(ReadAll(street), c.expected) << c.name;
  }
}

// A prefix of the street name reads the strname rows with that prefix, in
// their order; letters folded or not.
TEST_F(StreetIndexes, APrefixOfTheNameReadsTheNameIndex) {
  struct Case {
    const char* prefix;
    FilterKind kind;
    std::vector<Record> expected;
  };
  const Case kCases[] = {
      {"mar", FilterKind::kFoldedPrefix, {{"13", "345", "Markt"}, {"12", "345", "Markt"}}},
      {"MARKT", FilterKind::kFoldedPrefix, {{"13", "345", "Markt"}, {"12", "345", "Markt"}}},
      {"Ker", FilterKind::kPrefix, {{"12", "346", "Kerkstraat"}}},
      {"mar", FilterKind::kPrefix, {}},
      {"Markten", FilterKind::kFoldedPrefix, {}},
  };
  {
    StreetTable street;
    street.Open("r");
    for (const Case& c : kCases) {
      street.ClearFilters();
      street.SetFilter(c.prefix, street_field::kStreet, c.kind);
      EXPECT_EQ(ReadAll(street), c.expected) << c.prefix;
    }
  }
  // Without its index file (removed once no table holds it open), the scan
  // finds the same records in file order.
  std::filesystem::remove(dir_.Path() / "strname.idx");
  StreetTable scanned;
  scanned.Open("r");
  scanned.SetFilter("mar", street_field::kStreet, FilterKind::kFoldedPrefix);
  EXPECT_EQ(ReadAll(scanned), (std::vector<Record>{{"12", "345", "Markt"}, {"13", "345", "Markt"}}));
}

// The strname rows give the two Markt records in the opposite order of the
// file, so the order read shows whether the index or the scan found them.
TEST_F(StreetIndexes, AnIndexThatOpenedStaysOpenAndOneThatDidNotIsTriedAgain) {
  const std::vector<Record> kByIndex = {{"13", "345", "Markt"}, {"12", "345", "Markt"}};
  const std::vector<Record> kByScan = {{"12", "345", "Markt"}, {"13", "345", "Markt"}};
  StreetTable street;
  street.Open("r");
  auto readMarkt = [&] {
    street.ClearFilters();
    street.SetFilter("Markt", street_field::kStreet);
    return ReadAll(street);
  };
  EXPECT_EQ(readMarkt(), kByIndex);
  std::filesystem::remove(dir_.Path() / "strname.idx");
  EXPECT_EQ(readMarkt(), kByIndex) << "the index file opened at the first read";
  // Re-keyed for another read in between.
  street.ClearFilters();
  street.SetFilter("Markt", street_field::kStreet);
  street.SetFilter("12", street_field::kStreetId);
  EXPECT_EQ(ReadAll(street), (std::vector<Record>{{"12", "345", "Markt"}}));
  EXPECT_EQ(readMarkt(), kByIndex);

#if defined(_WIN32)
  // A file removed while it is open keeps its name on Windows until the last
  // handle to it closes, so a second table would still find it.
  GTEST_SKIP() << "a removed file that is open keeps its name on Windows";
#endif
  StreetTable other;  // a table of its own opens the files of today
  other.Open("r");
  other.SetFilter("Markt", street_field::kStreet);
  EXPECT_EQ(ReadAll(other), kByScan);
  dir_.Write("strname.idx", Lines({{"Markt", "33"}, {"Markt", "0"}}));
  other.ClearFilters();
  other.SetFilter("Markt", street_field::kStreet);
  EXPECT_EQ(ReadAll(other), kByIndex) << "an index that did not open is tried at each read";
}

TEST_F(StreetIndexes, IndexFaultsAreFatalAndNameTheirFile) {
  struct Case {
    const char* name;
    std::string strname;
    const char* message;
  };
  const Case kCases[] = {
      {"malformed index row", "Markt 0\r\n", "Invalid record structure: not enough fields (strname.idx)"},
      {"offset not a number", "Markt\t0x\r\n", "Conversion error, 0x is not numeric"},
      {"offset at the end of the table", "Markt\t56\r\n",
       "Invalid record structure: not enough fields (street.txt)"},
      {"offset inside a record", "Markt\t3\r\n",
       "Invalid record structure: not enough fields (street.txt)"},
  };
  for (const Case& c : kCases) {
    dir_.Write("strname.idx", c.strname);
    StreetTable street;
    street.Open("r");
    street.SetFilter("Markt", street_field::kStreet);
    EXPECT_EQ(FatalMessage([&] { street.Next(); }), c.message) << c.name;
  }
}

}  // namespace
