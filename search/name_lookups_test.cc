#include "search/name_lookups.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "platform/fault_injection.h"
#include "table/schemas.h"
#include "table/storage_test_support.h"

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
    // More towns than the table of answers has slots, so answers replace
    // each other.
    std::vector<Record> towns = {{"TownId", "Town"}};
    for (int id = 1; id <= 2 * static_cast<int>(NameLookups::kTownSlots); id += 2) {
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

  ScratchDirectory dir_;
  StreetTable street_;
  TownTable town_;
  NameLookups names_{street_, town_};
};

// The tables are the model: every town id, odd (present) and even (absent),
// asked in a scattered order several times, gives the table's answer.
TEST_F(NameLookupsTest, EveryAnswerIsTheTablesAnswer) {
  const int kMaxId = 2 * static_cast<int>(NameLookups::kTownSlots) + 2;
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

}  // namespace
