#include "textstore/sorted_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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
      {"text after a key's digits does not count", "", {{"3", "c"}, {"4x", "d"}, {"5", "e"}},
       "4", 1},
      {"text after the value's digits does not count", "", {{"3", "c"}, {"4", "d"}}, "4y", 1},
      {"blanks and signs before the digits", "", {{" -2", "c"}, {"+3", "d"}, {" 4", "e"}}, "3", 1},
      {"a negative key", "", {{" -2", "c"}, {"+3", "d"}, {" 4", "e"}}, "-2", 0},
      {"a value of ten digits", "", {{"3", "c"}, {"04", "d"}, {"5", "e"}}, "0000000004", 1},
      {"a value beyond 32 bits", "", {{"3", "c"}, {"99999", "d"}}, "99999999999", -1},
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

// Malformed sorted files: the record that fails, and so the message, is the
// one that the search's probes and windows reach; one they never reach gives
// no error.
TEST(SortedSearch, MalformedFilesFailWhereTheStepsReadThem) {
  // The worked example's file (probes 2040, 1040, 560, 320, 200, then the
  // window from 0), with record 90 or record 51 (the first probe) broken.
  auto workedExample = [](std::size_t broken) {
    std::vector<Record> records = {Town40(10, 'a'), Town40(20, 'b')};
    for (int i = 0; i < 6; ++i) records.push_back(Town40(30, static_cast<char>('c' + i)));
    for (int id = 40; records.size() < 100; id += 10) records.push_back(Town40(id, 'z'));
    std::string text;
    for (std::size_t i = 0; i < records.size(); ++i) {
      text += i == broken ? std::string(38, 'x') + "\r\n" : storage_test::Line(records[i]);
    }
    return text;
  };
  struct Case {
    const char* name;
    std::string file;
    const char* value;
    std::size_t hits;       // records delivered when there is no message
    std::string message;    // empty: no error
  };
  const Case kCases[] = {
      {"a bare LF, then the record in one window", "85\tDen Helder\n85\tDen Helder\r\n", "85", 0,
       "Invalid record structure: too many fields (town.txt)"},
      {"a bare LF before the match in the walk-back window",
       "1\tA\r\n2\tB\n2\tC\r\n", "2", 0, "Invalid record structure: too many fields (town.txt)"},
      {"a bare LF with no CR LF after it in the window", "1\tA\r\n85\tDen Helder\n86\tX", "85",
       0, "Invalid record structure: not correctly terminated (town.txt)"},
      {"a bare LF inside the last field is read in a window", "1\tA\r\n2\tB\nC\r\n3\tD\r\n", "2",
       1, ""},
      {"a broken record the steps never reach", workedExample(90), "30", 6, ""},
      {"a broken record at the first probe", workedExample(51), "30", 0,
       "Invalid record structure: not enough fields (town.txt)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    dir.Write("town.txt", c.file);
    TownTable town;
    town.Open("r");
    town.SetFilter(c.value, town_field::kTownId);
    if (c.message.empty()) {
      EXPECT_EQ(storage_test::ReadAll(town).size(), c.hits);
    } else {
      EXPECT_EQ(FatalMessage([&] { storage_test::ReadAll(town); }), c.message);
    }
  }
}

// The probes and windows of the bisection and the walk back, worked out on a
// well-formed file of known records: the plain steps, with no wider window.
// progressed is false when a step cannot move (a record too long for the
// window), where the search may read otherwise.
struct StatedReads {
  std::vector<std::int64_t> probes;
  std::vector<std::pair<std::int64_t, std::int64_t>> windows;
  bool progressed = true;
};

StatedReads StatedSteps(const std::vector<std::int64_t>& offsets,
                        const std::vector<std::int64_t>& keys, std::int64_t fileEnd,
                        std::int64_t value) {
  StatedReads reads;
  auto at = [&](std::int64_t offset) {  // the record starting there
    return static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), offset) -
                                    offsets.begin());
  };
  auto end = [&](std::size_t i) { return i + 1 < offsets.size() ? offsets[i + 1] : fileEnd; };
  // Where SkipToRecordStart from position lands: after the first CR LF whose
  // CR lies at or after it.
  auto skip = [&](std::int64_t position) {
    std::size_t i = at(position + 2);
    return i < offsets.size() ? offsets[i] : fileEnd;
  };
  auto compare = [&](std::size_t i) { return value < keys[i] ? -1 : (value > keys[i] ? 1 : 0); };
  std::int64_t low = 0, high = fileEnd;
  std::int64_t earliest = -1;
  while (high - low > 256) {
    std::int64_t p = skip((low + high) / 2);
    if (p >= high) {
      reads.progressed = false;
      return reads;
    }
    reads.probes.push_back(p);
    int r = compare(at(p));
    if (r < 0) high = p;
    if (r > 0) low = end(at(p));
    if (r == 0) {
      earliest = p;
      break;
    }
  }
  if (earliest < 0) {
    reads.windows.push_back({low, high - low});
    std::size_t i = at(low);
    while (i < offsets.size() && offsets[i] < high && compare(i) > 0) ++i;
    if (i == offsets.size() || offsets[i] >= high || compare(i) < 0 || offsets[i] != low) {
      return reads;  // absent, or the first match is in the window
    }
    earliest = low;
  }
  while (earliest > 0) {
    std::int64_t start = end(at(earliest)) - 256;
    std::int64_t beginning = start <= 0 ? 0 : skip(start);
    if (beginning >= earliest) {
      reads.progressed = false;
      return reads;
    }
    reads.windows.push_back({beginning, std::min<std::int64_t>(256, fileEnd - beginning)});
    std::size_t i = at(beginning);
    while (compare(i) > 0) ++i;
    if (offsets[i] != beginning) break;
    earliest = beginning;
  }
  return reads;
}

// Info records of 10 to 152 bytes: wherever the stated steps progress, their
// reads are exactly the search's.
TEST(SortedSearch, ReadsExactlyTheStatedProbesAndWindowsWhereTheyProgress) {
  InfoTable info;
  TestLayout layout(info);
  std::mt19937 random(7);
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<Record> records;
    std::vector<std::int64_t> offsets, keys;
    std::int64_t size = 0;
    int maxRemarks = static_cast<int>(random() % 121);
    for (std::int64_t id = 1; id <= 60; ++id) {
      int copies = static_cast<int>(random() % 4);
      for (int copy = 0; copy < copies; ++copy) {
        Record r = {std::to_string(id), std::to_string(copy + 1), "0101234567", "3",
                    std::string(random() % (maxRemarks + 1), 'r')};
        offsets.push_back(size);
        keys.push_back(id);
        size += static_cast<std::int64_t>(storage_test::Line(r).size());
        records.push_back(r);
      }
    }
    if (records.empty()) continue;
    ScratchDirectory dir;
    dir.Write("info.txt", Lines(records));
    RecordFile file;
    ASSERT_TRUE(file.Open("info.txt"));
    for (std::int64_t value : {std::int64_t{1}, std::int64_t(random() % 62), std::int64_t{60}}) {
      StatedReads expected = StatedSteps(offsets, keys, size, value);
      Trace trace;
      bool found = SortedSearch(file, layout.Layout(), info_field::kSubscriberId,
                                std::to_string(value).c_str());
      auto first = std::find(keys.begin(), keys.end(), value);
      ASSERT_EQ(found, first != keys.end()) << "round " << round << " value " << value;
      if (found) {
        EXPECT_EQ(layout.Current(), records[static_cast<std::size_t>(first - keys.begin())]);
      }
      if (!expected.progressed) continue;
      ++compared;
      EXPECT_EQ(trace.probes, expected.probes) << "round " << round << " value " << value;
      EXPECT_EQ(trace.windows, expected.windows) << "round " << round << " value " << value;
    }
  }
  EXPECT_GT(compared, 300);  // most searches run on the stated steps alone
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


// One search's outcome as a test sees it: the result, the field texts left,
// the position and the probes reported, or the error raised and the probes
// before it.
struct Outcome {
  bool found = false;
  Record fields;
  std::int64_t position = 0;
  std::vector<std::int64_t> probes;
  std::string message;
  bool operator==(const Outcome&) const = default;
};

Outcome Search(const char* fileName, const Table& schema, std::uint32_t field,
               const std::string& value, SortedSearchMemo* memo, RecordFile* kept) {
  Outcome o;
  TestLayout layout(schema);
  RecordFile fresh;
  RecordFile& file = kept != nullptr ? *kept : fresh;
  if (kept == nullptr) {
    EXPECT_TRUE(fresh.Open(fileName));
  }
  Trace trace;
  try {
    o.found = SortedSearch(file, layout.Layout(), field, value.c_str(), memo);
  } catch (const FatalError& error) {
    // The run ends here: what was left in the fields and where no longer matter.
    o.message = error.Text();
    o.probes = trace.probes;
    return o;
  }
  o.fields = layout.Current();
  o.position = file.Tell();
  o.probes = trace.probes;
  return o;
}

TEST(SortedSearch, AMemoKeptAcrossSearchesGivesTheOutcomesOfFreshSearches) {
  // Random sorted files of numeric (town) and text (index) keys, records of
  // many lengths, runs of equal keys, keys too long to be kept, and in some
  // files a broken record; the searches of one memo, in random order and in
  // ascending order, against a fresh file and no memo each time.
  std::mt19937 random(7);
  auto uniform = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  TownTable town;
  IndexTable index;
  for (int n = 0; n < 24; ++n) {
    SCOPED_TRACE("file " + std::to_string(n));
    const bool text = n % 2 == 1;
    const char* fileName = text ? "strname.idx" : "town.txt";
    const Table& schema = text ? static_cast<const Table&>(index) : town;
    std::vector<std::string> keys;
    std::string file = n % 3 == 0 ? (text ? "Key\tOffset\r\n" : "TownId\tTown\r\n") : "";
    const int count = uniform(1, 400);
    const int broken = n % 4 == 3 ? uniform(0, count - 1) : -1;
    int key = uniform(0, 5);
    for (int i = 0; i < count; ++i) {
      if (uniform(0, 3) != 0) key += uniform(1, 3);
      std::string k = std::to_string(100000 + key);
      if (text) k = (key % 5 == 0 ? std::string(30, 'k') : "k") + k;
      keys.push_back(k);
      std::string rest = std::string(static_cast<std::size_t>(uniform(0, text ? 16 : 40)), 'x');
      if (text) rest = std::to_string(uniform(0, 99999));
      file += i == broken ? k + "\r\n" : k + "\t" + rest + "\r\n";
    }
    std::sort(keys.begin(), keys.end());
    ScratchDirectory dir;
    dir.Write(fileName, file);

    std::vector<std::string> values;
    for (int q = 0; q < 60; ++q) values.push_back(keys[static_cast<std::size_t>(uniform(0, count - 1))]);
    values.push_back("0");
    values.push_back(text ? "l" : "999999");
    std::vector<std::string> ascending = keys;
    values.insert(values.end(), ascending.begin(), ascending.end());

    SortedSearchMemo memo;
    RecordFile kept;
    ASSERT_TRUE(kept.Open(fileName));
    for (const std::string& value : values) {
      SCOPED_TRACE("key " + value);
      Outcome expected = Search(fileName, schema, 0, value, nullptr, nullptr);
      ASSERT_EQ(Search(fileName, schema, 0, value, &memo, &kept), expected);
    }
  }
}

// A subscriber record of exactly length bytes, CR LF included, with key id.
Record SubscriberOfLength(const SubscriberTable& subscriber, int id, std::size_t length) {
  Record r(subscriber_field::kCount);
  r[subscriber_field::kSubscriberId] = std::to_string(id);
  std::size_t size = storage_test::Line(r).size();
  for (std::uint32_t i = 0; i < subscriber_field::kCount && size < length; ++i) {
    if (subscriber.FieldAt(i).numeric) continue;
    std::size_t n = std::min<std::size_t>(subscriber.FieldAt(i).maxLength, length - size);
    r[i] = std::string(n, 'w');
    size += n;
  }
  return r;
}

TEST(SortedSearch, AMemoLeavesTheFieldTextOfAFreshSearchWhereTheLastProbeEndsTheRange) {
  // Two or three long records: the probe after the midpoint is the last
  // record, so a key after it leaves no window to parse, and one equal to it
  // is found by the probe. Each search twice with one memo (the second
  // compares with the kept key), against a fresh search.
  SubscriberTable subscriber;
  for (std::size_t first = 130; first <= 300; first += 10) {
    for (std::size_t last : {130u, 170u, 240u}) {
      for (int extra = 0; extra <= 1; ++extra) {
        SCOPED_TRACE(std::to_string(first) + " " + std::to_string(last) + " " +
                     std::to_string(extra));
        std::vector<Record> records;
        for (int i = 0; i < extra; ++i) records.push_back(SubscriberOfLength(subscriber, 1, 40));
        records.push_back(SubscriberOfLength(subscriber, 2, first));
        records.push_back(SubscriberOfLength(subscriber, 3, last));
        ScratchDirectory dir;
        dir.Write("subscriber.txt", Lines(records));
        SortedSearchMemo memo;
        RecordFile kept;
        ASSERT_TRUE(kept.Open("subscriber.txt"));
        for (const char* value : {"4", "3", "2", "0", "4", "3"}) {
          SCOPED_TRACE(value);
          Outcome expected = Search("subscriber.txt", subscriber, subscriber_field::kSubscriberId,
                                    value, nullptr, nullptr);
          for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(Search("subscriber.txt", subscriber, subscriber_field::kSubscriberId, value,
                             &memo, &kept),
                      expected);
          }
        }
      }
    }
  }
}

}  // namespace
