#include "textstore/sorted_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/schemas.h"
#include "table/storage_test_support.h"

namespace {

using storage_test::FatalMessage;
using storage_test::Lines;
using storage_test::Record;
using storage_test::ScratchDirectory;
using storage_test::TestLayout;

class Trace : public SortedSearchObserver {
 public:
  Trace() { sortedSearchObserver = this; }
  ~Trace() { sortedSearchObserver = nullptr; }
  void OnProbe(std::int64_t offset) override { probes.push_back(offset); }
  void OnWindow(std::int64_t offset, std::size_t length) override {
    windows.push_back({offset, static_cast<std::int64_t>(length)});
  }
  std::vector<std::int64_t> probes;
  std::vector<std::pair<std::int64_t, std::int64_t>> windows;
};

// A town record of exactly 40 bytes, CR LF included.
Record Town40(int id, char fill) {
  std::string key = std::to_string(id);
  return {key, std::string(40 - 3 - key.size(), fill)};
}

TEST(SortedSearch, WorkedExampleProbesThenWindowFromTheStart) {
  std::vector<Record> records = {Town40(10, 'a'), Town40(20, 'b')};
  for (int i = 0; i < 6; ++i) records.push_back(Town40(30, static_cast<char>('c' + i)));
  for (int id = 40; records.size() < 100; id += 10) records.push_back(Town40(id, 'z'));
  ScratchDirectory dir;
  dir.Write("town.txt", Lines(records));

  TownTable town;
  TestLayout layout(town);
  RecordFile file;
  ASSERT_TRUE(file.Open("town.txt"));
  Trace trace;
  ASSERT_TRUE(SortedSearch(file, layout.Layout(), town_field::kTownId, "30"));
  EXPECT_EQ(trace.probes, (std::vector<std::int64_t>{2040, 1040, 560, 320, 200}));
  EXPECT_EQ(trace.windows, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 256}}));
  EXPECT_EQ(layout.Current(), records[2]);
  EXPECT_EQ(file.Tell(), 120);
}

struct SearchCase {
  const char* name;
  std::string header;
  std::vector<Record> records;
  const char* value;
  int firstMatch;  // index into records, or -1 for absent
};

TEST(SortedSearch, EdgesOfTheRange) {
  // Enough 40-byte records to need bisection steps.
  std::vector<Record> many;
  for (int id = 1; id <= 60; ++id) many.push_back(Town40(id * 2, 'x'));
  std::vector<Record> runFromSecond = {Town40(1, 'a')};
  for (int i = 0; i < 20; ++i) runFromSecond.push_back(Town40(5, static_cast<char>('b' + i)));
  runFromSecond.push_back(Town40(9, 'z'));
  const std::string header = "TownId\tTown\r\n";
  const SearchCase kCases[] = {
      {"below every key", "", many, "1", -1},
      {"above every key", "", many, "121", -1},
      {"between two keys", "", many, "61", -1},
      {"first record", "", many, "2", 0},
      {"first record after a header", header, many, "2", 0},
      {"last record", header, many, "120", 59},
      {"run from the second record", "", runFromSecond, "5", 1},
      {"run from the second record after a header", header, runFromSecond, "5", 1},
      {"small file", "", {{"3", "c"}, {"4", "d"}, {"4", "e"}}, "4", 1},
      {"small file, absent", "", {{"3", "c"}, {"5", "d"}}, "4", -1},
      {"header only", header, {}, "4", -1},
      {"empty file", "", {}, "4", -1},
      {"numeric value finds a key with a leading zero", "", {{"3", "c"}, {"030", "d"}}, "30", 1},
      {"empty value is the number 0", "", {{"-1", "c"}, {"", "d"}, {"1", "e"}}, "", 1},
  };
  for (const SearchCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.Write("town.txt", c.header + Lines(c.records));
    TownTable town;
    TestLayout layout(town);
    RecordFile file;
    ASSERT_TRUE(file.Open("town.txt"));
    bool found = SortedSearch(file, layout.Layout(), town_field::kTownId, c.value);
    ASSERT_EQ(found, c.firstMatch >= 0);
    if (!found) continue;
    EXPECT_EQ(layout.Current(), c.records[static_cast<std::size_t>(c.firstMatch)]);
    std::int64_t after = static_cast<std::int64_t>(
        c.header.size() + Lines({c.records.begin(), c.records.begin() + c.firstMatch + 1}).size());
    EXPECT_EQ(file.Tell(), after);
  }
}

TEST(SortedSearch, FileOfAtMostOneWindowIsReadInOnePieceWithoutProbes) {
  ScratchDirectory dir;
  dir.Write("town.txt", Lines({{"1", "a"}, {"2", "b"}, {"3", "c"}}));
  TownTable town;
  TestLayout layout(town);
  RecordFile file;
  ASSERT_TRUE(file.Open("town.txt"));
  Trace trace;
  ASSERT_TRUE(SortedSearch(file, layout.Layout(), town_field::kTownId, "2"));
  EXPECT_TRUE(trace.probes.empty());
  EXPECT_EQ(trace.windows, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 15}}));
}

TEST(SortedSearch, TextKeysAreCaseSensitive) {
  ScratchDirectory dir;
  dir.Write("strname.idx", Lines({{"Abc", "1"}, {"abc", "2"}}));
  IndexTable index;
  TestLayout layout(index);
  RecordFile file;
  ASSERT_TRUE(file.Open("strname.idx"));
  ASSERT_TRUE(SortedSearch(file, layout.Layout(), index_field::kKey, "abc"));
  EXPECT_EQ(layout.Current(), (Record{"abc", "2"}));
  EXPECT_FALSE(SortedSearch(file, layout.Layout(), index_field::kKey, "aBc"));
}

TEST(SortedSearch, AProbeInALastLineWithoutCrLfIsAnUnexpectedEof) {
  std::string text;
  for (int id = 1; id <= 5; ++id) text += Lines({Town40(id, 'x')});
  text += "9\t" + std::string(400, 'y');  // the bisection's midpoint falls in here
  ScratchDirectory dir;
  dir.Write("town.txt", text);
  TownTable town;
  TestLayout layout(town);
  RecordFile file;
  ASSERT_TRUE(file.Open("town.txt"));
  EXPECT_EQ(FatalMessage([&] { SortedSearch(file, layout.Layout(), town_field::kTownId, "3"); }),
            "Unexpected EOF on town.txt");
}

// Many minimal records, then one of the subscriber table's longest: the
// record before the earliest match is too long for a 256-byte window.
TEST(SortedSearch, LongestRecordsStillGiveTheFirstMatch) {
  SubscriberTable subscriber;
  Record longest(subscriber_field::kCount);
  for (std::uint32_t i = 0; i < subscriber_field::kCount; ++i) {
    longest[i] = std::string(subscriber.FieldAt(i).maxLength, subscriber.FieldAt(i).numeric ? '1' : 'w');
  }
  std::vector<Record> records;
  for (int id = 1; id <= 3; ++id) {
    for (int copy = 0; copy < 4; ++copy) {
      Record r = longest;
      r[subscriber_field::kSubscriberId] = std::to_string(id);
      r[subscriber_field::kSurname] = std::string(60, static_cast<char>('a' + copy));
      records.push_back(r);
    }
  }
  ASSERT_EQ(storage_test::Line(records[0]).size(), 345u - 6u);  // key of 1 byte, not 7
  ScratchDirectory dir;
  dir.Write("subscriber.txt", Lines(records));
  TestLayout layout(subscriber);
  RecordFile file;
  ASSERT_TRUE(file.Open("subscriber.txt"));
  for (int id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(SortedSearch(file, layout.Layout(), subscriber_field::kSubscriberId,
                             std::to_string(id).c_str()));
    EXPECT_EQ(layout.Current(), records[static_cast<std::size_t>(4 * (id - 1))]);
    EXPECT_EQ(file.Tell(), static_cast<std::int64_t>(Lines({records.begin(),
                                                             records.begin() + 4 * (id - 1) + 1})
                                                          .size()));
  }
  EXPECT_FALSE(SortedSearch(file, layout.Layout(), subscriber_field::kSubscriberId, "4"));
}

}  // namespace
