#include "search/name_lookups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault_injection.h"
#include "table/schemas.h"
#include "table/storage_test_support.h"
#include "textstore/sorted_search.h"

namespace {

using storage_test::FatalMessage;
using storage_test::Lines;
using storage_test::Record;
using storage_test::ScratchDirectory;

class NameLookupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("street.txt", Lines({{"StreetId", "TownId", "Street"},
                                    {"12", "345", "Markt"},
                                    {"12", "346", "Kerkstraat"}}));
    dir_.Write("strnum.idx", Lines({{"12|345", "24"}, {"12|346", "38"}}));
    // Odd ids present, even ids absent; asking for every id, absent ones
    // included, fills the memo past its slots, so it forgets and fills again.
    std::vector<Record> towns = {{"TownId", "Town"}};
    for (int id = 1; id <= kTownCount * 2; id += 2) {
      towns.push_back({std::to_string(id), "Town " + std::to_string(id)});
    }
    dir_.Write("town.txt", Lines(towns));
    street_.Open("r");
    town_.Open("r");
  }
  void TearDown() override { platform::FailReadAfter(0, 0); }

  std::string Street(std::int32_t townId, std::int32_t streetId) {
    char name[kStreetSize];
    names_.Street(townId, streetId, name);
    return name;
  }
  std::string Town(std::int32_t townId) {
    char name[kTownSize];
    names_.Town(townId, name);
    return name;
  }

  static constexpr int kTownCount = 3000;

  ScratchDirectory dir_;
  StreetTable street_;
  TownTable town_;
  NameLookups names_{street_, town_};
};

// The tables are the model: every town id, odd (present) and even (absent),
// asked in a scattered order several times, gives the table's answer.
TEST_F(NameLookupsTest, EveryAnswerIsTheTablesAnswer) {
  const int kMaxId = 2 * kTownCount + 2;
  ASSERT_GT(kMaxId, static_cast<int>(NameLookups::SlotCountFor(town_.FileSize())));
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kMaxId; ++i) {
      int id = (i * 7919 + round) % kMaxId;
      bool present = id % 2 == 1 && id < kMaxId - 2;
      ASSERT_EQ(Town(id), present ? "Town " + std::to_string(id) : "") << id;
    }
  }
  struct Case {
    std::int32_t townId, streetId;
    const char* name;
  };
  const Case kCases[] = {{345, 12, "Markt"}, {346, 12, "Kerkstraat"}, {345, 13, ""},
                         {0, 0, ""},         {345, 12, "Markt"},      {346, 12, "Kerkstraat"}};
  for (const Case& c : kCases) EXPECT_EQ(Street(c.townId, c.streetId), c.name);
}

// An answer given once, found or not, is given again without a read; a
// lookup that failed is made again.
TEST_F(NameLookupsTest, AnswersAreRememberedAndErrorsAreNot) {
  platform::FailReadAfter(1, EIO);
  EXPECT_EQ(FatalMessage([&] { Street(345, 12); }),
            "Error reading from strnum.idx: Input/output error");
  EXPECT_EQ(Street(345, 12), "Markt");
  EXPECT_EQ(Street(345, 99), "");
  EXPECT_EQ(Town(3), "Town 3");
  EXPECT_EQ(Town(4), "");

  platform::FailReadAfter(1, EIO);
  EXPECT_EQ(Street(345, 12), "Markt");
  EXPECT_EQ(Street(345, 99), "");
  EXPECT_EQ(Town(3), "Town 3");
  EXPECT_EQ(Town(4), "");
  EXPECT_TRUE(platform::ReadFaultPending()) << "an answer remembered was read again";
}

// Answers kept while the memo grows from its first small size are all still
// there: asked again, none is read again.
TEST_F(NameLookupsTest, AnswersSurviveTheMemoGrowing) {
  // Fewer than the slots of town.txt's size hold at three quarters, far more
  // than a small first table holds.
  const int kAsked = 1500;
  ASSERT_LT(kAsked, static_cast<int>(NameLookups::SlotCountFor(town_.FileSize()) / 4 * 3));
  for (int id = 1; id <= kAsked; ++id) {
    ASSERT_EQ(Town(id), id % 2 == 1 ? "Town " + std::to_string(id) : "") << id;
  }
  // town.txt is small enough for its reads to come from memory, so the
  // search's own reads are counted.
  struct CountReads : SortedSearchObserver {
    void OnProbe(std::int64_t) override { ++reads; }
    void OnWindow(std::int64_t, std::size_t) override { ++reads; }
    int reads = 0;
  } counter;
  sortedSearchObserver = &counter;
  for (int id = kAsked; id >= 1; --id) {
    EXPECT_EQ(Town(id), id % 2 == 1 ? "Town " + std::to_string(id) : "") << id;
  }
  sortedSearchObserver = nullptr;
  EXPECT_EQ(counter.reads, 0) << "an answer remembered was read again";
}

// Lookups through one SharedNameLookups on several threads at once, each
// asking every town id (present and absent, more than the shared memo keeps)
// in its own order, and the streets: every answer is the tables' answer.
TEST_F(NameLookupsTest, SharedLookupsOnThreadsGiveTheTablesAnswers) {
  const int kMaxId = 2 * kTownCount + 2;
  SharedNameLookups shared(street_, town_);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      NameLookups names(shared);
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kMaxId; ++i) {
          const int id = (i * 7919 + round * 13 + t * 101) % kMaxId;
          const bool present = id % 2 == 1 && id < kMaxId - 2;
          char town[kTownSize];
          names.Town(id, town);
          if (town != (present ? "Town " + std::to_string(id) : "")) ++wrong;
          char street[kStreetSize];
          names.Street(345 + i % 2, 12 + i % 3, street);
          const char* expected = i % 3 != 0 ? "" : i % 2 == 0 ? "Markt" : "Kerkstraat";
          if (std::string(street) != expected) ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Through SharedNameLookups too, a lookup that failed is made again and an
// answer given once is given again without a read.
TEST_F(NameLookupsTest, SharedLookupsRememberAnswersAndNotErrors) {
  SharedNameLookups shared(street_, town_);
  NameLookups names(shared);
  auto street = [&](std::int32_t townId, std::int32_t streetId) {
    char name[kStreetSize];
    names.Street(townId, streetId, name);
    return std::string(name);
  };
  auto town = [&](std::int32_t townId) {
    char name[kTownSize];
    names.Town(townId, name);
    return std::string(name);
  };
  platform::FailReadAfter(1, EIO);
  EXPECT_EQ(FatalMessage([&] { street(345, 12); }),
            "Error reading from strnum.idx: Input/output error");
  EXPECT_EQ(street(345, 12), "Markt");
  EXPECT_EQ(street(345, 99), "");
  EXPECT_EQ(town(3), "Town 3");
  EXPECT_EQ(town(4), "");

  platform::FailReadAfter(1, EIO);
  EXPECT_EQ(street(345, 12), "Markt");
  EXPECT_EQ(street(345, 99), "");
  EXPECT_EQ(town(3), "Town 3");
  EXPECT_EQ(town(4), "");
  EXPECT_TRUE(platform::ReadFaultPending()) << "an answer remembered was read again";
}

// The slots' limit grows with the file, within its bounds, and holds every record
// of a file of that size (records of 16 bytes or more) at three quarters.
TEST(NameLookupsSlots, SizedFromTheFile) {
  struct Case {
    std::int64_t fileSize;
    std::uint32_t slots;
  };
  const Case kCases[] = {{0, NameLookups::kMinSlots},
                         {-1, NameLookups::kMinSlots},
                         {16 * 768, NameLookups::kMinSlots},
                         {16 * 768 + 16, 2 * NameLookups::kMinSlots},
                         {1186878, 131072},
                         {std::int64_t{1} << 40, NameLookups::kMaxSlots}};
  for (const Case& c : kCases) EXPECT_EQ(NameLookups::SlotCountFor(c.fileSize), c.slots) << c.fileSize;
}

}  // namespace
