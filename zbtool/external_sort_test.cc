/*
 * Checks ExternalSorter against std::sort on pseudo-random entries, and checks that its run files
 * disappear. MakeEntries builds the same entries for the same seed, so a failure repeats. One test
 * drives Add, Finish and Next over batches that fit in memory and batches that spill; the other
 * destroys a sorter without calling Finish.
 */
#include "zbtool/external_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "zbtool/test_support.h"

namespace {

using Entry = std::tuple<std::string, std::uint64_t, std::string>;

// Keys drawn from a small alphabet so that equal keys, prefixes and bytes
// above 127 all occur often.
std::vector<Entry> MakeEntries(std::size_t count, std::uint64_t seed, std::size_t payloadSize) {
  std::vector<Entry> entries;
  std::uint64_t x = seed;
  auto next = [&x]() {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of this kind of generator have short periods, so only the top 31 are used.
    return x >> 33;
  };
  const char kAlphabet[] = {'a', 'b', '|', '\xE9', '0'};
  for (std::size_t i = 0; i < count; ++i) {
    std::string key;
    std::size_t length = next() % 12;
    for (std::size_t j = 0; j < length; ++j) key.push_back(kAlphabet[next() % 5]);
    std::string payload(next() % (payloadSize + 1), static_cast<char>('A' + i % 26));
    // Adding i, which stays below 1000000, makes each sequence number unique. Equal keys therefore
    // have one right order, and the unstable std::sort can serve as the reference.
    entries.emplace_back(key, (next() % 1000000) * 1000000 + i, payload);
  }
  return entries;
}

TEST(ExternalSorter, DeliversTheOrderOfAPlainSort) {
  struct Case {
    std::size_t count;
    std::size_t budget;
    std::size_t payloadSize;
    bool spills;
  };
  const Case kCases[] = {
      {0, 1 << 20, 10, false},      {1, 1 << 20, 10, false},   {500, 1 << 20, 10, false},
      {20000, 64 * 1024, 40, true}, {5000, 64 * 1024, 300, true},
  };
  ScratchDir scratch;
  for (const Case& c : kCases) {
    std::vector<Entry> entries = MakeEntries(c.count, c.count + 1, c.payloadSize);
    ExternalSorter sorter(scratch.Path(), "test", c.budget);
    for (const Entry& e : entries) sorter.Add(std::get<0>(e), std::get<1>(e), std::get<2>(e));
    sorter.Finish();
    EXPECT_EQ(sorter.RunCount() > 0, c.spills) << c.count;
    // std::string compares char_traits<char>, which orders as unsigned bytes.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    std::size_t i = 0;
    while (sorter.Next()) {
      ASSERT_LT(i, entries.size());
      const Entry& e = entries[i++];
      ASSERT_EQ(sorter.Key(), std::get<0>(e)) << i;
      ASSERT_EQ(sorter.Sequence(), std::get<1>(e)) << i;
      ASSERT_EQ(sorter.Payload(), std::get<2>(e)) << i;
    }
    EXPECT_EQ(i, entries.size());
    // Asking again after the end must still give false.
    EXPECT_FALSE(sorter.Next());
  }
  // Merged runs are removed.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

TEST(ExternalSorter, RemovesItsRunsWhenAbandoned) {
  ScratchDir scratch;
  {
    ExternalSorter sorter(scratch.Path(), "test", 64 * 1024);
    for (const Entry& e : MakeEntries(10000, 3, 50)) {
      sorter.Add(std::get<0>(e), std::get<1>(e), std::get<2>(e));
    }
    // Shows that runs were written; without it the last check could pass with nothing to remove.
    EXPECT_FALSE(std::filesystem::is_empty(scratch.Path()));
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

}  // namespace
