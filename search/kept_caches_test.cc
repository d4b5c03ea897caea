// A directory of one folder used by one thread keeps each held file's block
// cache, size and sorted-search memo from one enquiry to the next
// (TextFolder::oneThread, as the service's workers use it). Every enquiry on
// it must give what the same enquiry gives on a new directory, whatever ran
// before it: the cases run forwards and then backwards, so that each file's
// kept state comes from other searches (other fields, other keys, a failed
// enquiry).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "search/concurrent_enquiries_test_support.h"
#include "search/directory.h"

namespace {

using concurrent_testing::kCaseCount;
using concurrent_testing::kCases;
using concurrent_testing::Outcome;
using concurrent_testing::RunOne;

TEST(KeptCaches, EveryEnquiryAnswersAsOnANewDirectory) {
  ScratchDir dir;
  const std::string folder = dir.File("runs");
  std::filesystem::create_directory(folder);
  const std::string withoutTown = concurrent_testing::FixtureWithoutTown(dir);
  unsigned long serial = 0;
  for (const std::string& fixture : {concurrent_testing::kFixture, withoutTown}) {
    SCOPED_TRACE(fixture);
    Directory kept(TextFolder{fixture.c_str(), true});
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t n = 0; n < kCaseCount; ++n) {
        const std::size_t i = pass == 0 ? n : kCaseCount - 1 - n;
        SCOPED_TRACE("case " + std::to_string(i) + ", pass " + std::to_string(pass));
        Directory fresh(TextFolder{fixture.c_str()});
        const Outcome expected = RunOne(fresh, kCases[i], folder, ++serial);
        EXPECT_EQ(RunOne(kept, kCases[i], folder, ++serial), expected);
      }
    }
  }
}

}  // namespace
