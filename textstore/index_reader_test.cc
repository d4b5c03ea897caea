#include "textstore/index_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/latin1_case.h"
#include "table/storage_test_support.h"
#include "textstore/sorted_search.h"

namespace {

using storage_test::FatalMessage;
using storage_test::Lines;
using storage_test::Record;
using storage_test::ScratchDirectory;

// Every Offset the reader delivers for the prefix.
std::vector<std::int64_t> ReadPrefix(IndexReader& index, const std::string& prefix, bool folded) {
  std::vector<std::int64_t> offsets;
  EXPECT_TRUE(index.SetPrefix(prefix.c_str(), folded));
  std::int64_t offset;
  while (index.Next(&offset)) offsets.push_back(offset);
  return offsets;
}

// An index file of keys, each row's Offset its row number.
void WriteIndex(const ScratchDirectory& dir, const std::vector<std::string>& keys) {
  std::vector<Record> rows;
  for (std::size_t i = 0; i < keys.size(); ++i) rows.push_back({keys[i], std::to_string(i)});
  dir.Write("names.idx", Lines(rows));
}

bool StartsWithPlain(const std::string& key, const std::string& prefix) {
  return key.compare(0, prefix.size(), prefix) == 0;
}

// The rows that a prefix asks for, by their Offsets: folded, run by run of
// the first byte's letters in byte order; plain, in file order.
std::vector<std::int64_t> Expected(const std::vector<std::string>& keys, const std::string& prefix,
                                   bool folded) {
  std::vector<std::int64_t> offsets;
  if (!folded || prefix.empty()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (StartsWithPlain(keys[i], prefix)) offsets.push_back(static_cast<std::int64_t>(i));
    }
    return offsets;
  }
  for (int c = 1; c < 256; ++c) {
    if (FoldLatin1(static_cast<unsigned char>(c)) != FoldLatin1(static_cast<unsigned char>(prefix[0]))) {
      continue;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!keys[i].empty() && static_cast<unsigned char>(keys[i][0]) == c &&
          StartsWithFolded(keys[i].data(), keys[i].size(), prefix.c_str())) {
        offsets.push_back(static_cast<std::int64_t>(i));
      }
    }
  }
  return offsets;
}

TEST(IndexReaderPrefix, SmallIndex) {
  // Sorted as bytes: capitals first, then small letters, then 0xC9 (E acute)
  // and 0xE9 (e acute).
  const std::vector<std::string> keys = {"",      "AB",    "Abc",  "Abd",  "B",
                                         "Baan",  "aBc",   "ab",   "abc",  "b",
                                         "\xC9tang", "\xE9t\xE9"};
  ScratchDirectory dir;
  WriteIndex(dir, keys);
  IndexReader index;
  ASSERT_TRUE(index.Open("names"));
  struct Case {
    const char* prefix;
    bool folded;
    std::vector<std::int64_t> expected;
  };
  const Case kCases[] = {
      {"ab", true, {1, 2, 3, 6, 7, 8}},
      {"ABC", true, {2, 6, 8}},
      {"Ab", false, {2, 3}},
      {"b", false, {9}},
      {"b", true, {4, 5, 9}},
      {"\xE9", true, {10, 11}},
      {"\xC9T", true, {10, 11}},
      {"", true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"c", true, {}},
      {"0", true, {}},
      {"\xFF", false, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ReadPrefix(index, c.prefix, c.folded), c.expected) << c.prefix << " " << c.folded;
    EXPECT_EQ(Expected(keys, c.prefix, c.folded), c.expected) << c.prefix << " (the model)";
  }
  EXPECT_FALSE(index.SetPrefix(std::string(IndexReader::kKeyLength + 1, 'a').c_str(), true));
}

// Files long enough for the bisection, with runs of equal and near keys,
// against the model, prefixes of every length.
TEST(IndexReaderPrefix, RandomIndexesAgainstTheModel) {
  std::mt19937 random(7);
  const char kLetters[] = "aAbBkK\xE9\xC9z";
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> keys(50 + random() % 400);
    for (std::string& key : keys) {
      std::size_t n = 1 + random() % 5;
      for (std::size_t i = 0; i < n; ++i) key += kLetters[random() % (sizeof kLetters - 1)];
    }
    std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(),
          [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    ScratchDirectory dir;
    WriteIndex(dir, keys);
    IndexReader index;
    ASSERT_TRUE(index.Open("names"));
    for (int probe = 0; probe < 20; ++probe) {
      const std::string& from = keys[random() % keys.size()];
      std::string prefix = from.substr(0, 1 + random() % from.size());
      bool folded = random() % 2 == 0;
      ASSERT_EQ(ReadPrefix(index, prefix, folded), Expected(keys, prefix, folded))
          << "round " << round << " prefix " << prefix << " folded " << folded;
    }
  }
}

TEST(IndexReaderPrefix, AMalformedRowInTheRunIsAnError) {
  ScratchDirectory dir;
  dir.Write("names.idx", Lines({{"Dam", "0"}, {"Markt", "x1"}, {"Noord", "3"}}) +
                             "Plein 4\r\n");
  IndexReader index;
  ASSERT_TRUE(index.Open("names"));
  EXPECT_EQ(FatalMessage([&] { ReadPrefix(index, "m", true); }),
            "Conversion error, x1 is not numeric");
  EXPECT_EQ(FatalMessage([&] { ReadPrefix(index, "p", true); }),
            "Invalid record structure: not enough fields (names.idx)");
}

// Every Offset the reader delivers for the key, or the error it raises.
std::string ReadKey(IndexReader& index, const std::string& key) {
  std::string rows;
  try {
    EXPECT_TRUE(index.SetKey(key.c_str()));
    std::int64_t offset;
    while (index.Next(&offset)) rows += std::to_string(offset) + " ";
  } catch (const FatalError& error) {
    rows += std::string("error: ") + error.Text();
  }
  return rows;
}

// Counts the records and windows that the sorted searches read.
struct SearchReads : SortedSearchObserver {
  SearchReads() { sortedSearchObserver = this; }
  ~SearchReads() { sortedSearchObserver = nullptr; }
  void OnProbe(std::int64_t) override { ++reads; }
  void OnWindow(std::int64_t, std::size_t) override { ++reads; }
  int reads = 0;
};

// A small index searched by key many times gives, after that, the rows a
// reader that has searched it once gives, and errors the same; an index
// that is sorted and whole is held in memory (no more reads by the search)
// and gives the rows of a linear scan, every other one is searched as before.
TEST(IndexReaderKey, ManySearchesGiveTheRowsOfOneSearch) {
  // Ascending keys, runs of equal ones, a key that is a prefix of the next.
  std::vector<Record> rows;
  for (int i = 0; i < 300; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%d|%d", 100 + i / 3, i % 3 == 0 ? 7 : 70);
    rows.push_back({key, std::to_string(1000 + i)});
  }
  rows.insert(rows.begin(), Record{"", "5"});
  const std::string sorted = Lines(rows);
  std::vector<Record> swapped = rows;
  std::swap(swapped[40], swapped[200]);
  std::vector<Record> badOffset = rows;
  badOffset[150][1] = "12x";
  std::vector<Record> badRow = rows;
  badRow[250].push_back("extra");

  struct Case {
    const char* name;
    std::string text;
    bool held;
  };
  const Case kCases[] = {
      {"sorted", sorted, true},
      {"sorted, with its header", Lines({{"Key", "Offset"}}) + sorted, true},
      {"two rows swapped", Lines(swapped), false},
      {"an Offset that is not a number", Lines(badOffset), false},
      {"a row with a field too many", Lines(badRow), false},
      {"a last line without CR LF", sorted + "999|1\t17", false},
      {"a last row ending in a bare LF", sorted + "999|1\t17\n", false},
  };
  std::vector<std::string> keys = {"", "0", "100|7", "100|70", "100|700", "133|7", "133|70",
                                   "150|7", "166|70", "199|7", "199|70", "199|8", "2",
                                   "999|1", "12x", "149|70", "183|7", "113|7"};
  for (const Case& c : kCases) {
    ScratchDirectory dir;
    dir.Write("names.idx", c.text);
    // What one search of each key gives, from a reader that searches once.
    std::vector<std::string> once;
    for (const std::string& key : keys) {
      IndexReader fresh;
      ASSERT_TRUE(fresh.Open("names"));
      once.push_back(ReadKey(fresh, key));
    }
    IndexReader index;
    ASSERT_TRUE(index.Open("names"));
    for (std::uint32_t round = 0; round * keys.size() < 2 * IndexReader::kSearchesBeforeHolding;
         ++round) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(ReadKey(index, keys[i]), once[i]) << c.name << ", key " << keys[i];
      }
    }
    SearchReads reads;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(ReadKey(index, keys[i]), once[i]) << c.name << ", key " << keys[i];
    }
    EXPECT_EQ(reads.reads == 0, c.held) << c.name << ": " << reads.reads << " reads";
    if (!c.held) continue;
    // The model: a linear scan of the rows.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::string expected;
      for (const Record& row : rows) {
        if (row[0] == keys[i]) expected += row[1] + " ";
      }
      EXPECT_EQ(once[i], expected) << c.name << ", key " << keys[i];
    }
  }
}

}  // namespace
