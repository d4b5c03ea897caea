// A search cut short by -e, run in this process on a clock that the test
// moves: the listings written before the time ran out stay, a document is
// closed, one diagnostics line says so, and the exit status is kExitCutShort.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/program_test_support.h"
#include "search/run_search.h"

namespace {

// A clock that moves on by step milliseconds each time it is read.
std::int64_t fakeNow = 0;
std::int64_t fakeStep = 0;
std::int64_t FakeClock() {
  std::int64_t now = fakeNow;
  fakeNow += fakeStep;
  return now;
}

class ExpireTest : public InProcessProgramTest {
 protected:
  void SetUp() override {
    InProcessProgramTest::SetUp();
    SetSearchClockForTesting(FakeClock);
  }
  void TearDown() override {
    SetSearchClockForTesting(nullptr);
    InProcessProgramTest::TearDown();
  }

  // RunEntry with the clock moving step milliseconds a reading.
  int Run(const std::vector<std::string>& args, std::int64_t step) {
    fakeNow = 0;
    fakeStep = step;
    return RunEntry(args);
  }
};

TEST_F(ExpireTest, CutShortKeepsTheListingsSoFarAndClosesTheDocument) {
  // With -e 1 the search ends at 1000 ms; the clock is read once when the
  // search starts and once before each record asked for. A step of 400 lets
  // two records through, 1500 none. What stays is what a hit limit of as
  // many listings gives (its document closed), or, for none, what a search
  // that finds nothing gives.
  struct Case {
    std::vector<std::string> format;
    std::int64_t step;
    std::vector<std::string> sameAs;
  };
  const std::vector<Case> kCases = {
      {{}, 400, {"-2"}},
      {{"-,X"}, 400, {"-2"}},
      {{"-,h"}, 400, {"-2"}},
      {{"-,"}, 400, {"-2"}},
      {{"-,X"}, 1500, {"-n", "Niemand"}},
      {{"-,h", "-i"}, 400, {"-2"}},
      {{"-,j", "-i"}, 400, {"-2"}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> base = c.format;
    base.insert(base.end(), {"-b", "ja"});
    std::string label;
    for (const std::string& a : base) label += "[" + a + "]";

    std::vector<std::string> reference = c.format;
    reference.insert(reference.end(), c.sameAs.begin(), c.sameAs.end());
    if (c.sameAs[0] != "-n") reference.insert(reference.end(), {"-b", "ja"});
    ASSERT_EQ(Run(reference, 0), 0) << label;
    const std::string expected = ReadFileBytes(out_);

    // The whole search, for comparison: it lists more than what stays.
    ASSERT_EQ(Run(base, 0), 0) << label;
    const std::string whole = ReadFileBytes(out_);
    EXPECT_LT(expected.size(), whole.size()) << label;

    std::vector<std::string> expiring = base;
    expiring.insert(expiring.end(), {"-e", "1"});
    EXPECT_EQ(Run(expiring, c.step), kExitCutShort) << label;
    EXPECT_EQ(ReadFileBytes(out_), expected) << label;
    EXPECT_EQ(ReadFileBytes(diag_), "Zoeken afgebroken na 1 seconde\n") << label;
  }
}

TEST_F(ExpireTest, AJsonDocumentCutShortSaysSo) {
  // Nothing listed before the time ran out, and the document says that the
  // answer was cut, where a search that finds nothing says it was not.
  EXPECT_EQ(Run({"-,j", "-b", "ja", "-e", "1"}, 1500), kExitCutShort);
  EXPECT_EQ(ReadFileBytes(out_), "{\"subscribers\": [], \"truncated\": true}\n");
  EXPECT_EQ(Run({"-,j", "-n", "Niemand", "-e", "1"}, 0), 0);
  EXPECT_EQ(ReadFileBytes(out_), "{\"subscribers\": [], \"truncated\": false}\n");
}

TEST_F(ExpireTest, TheMessageCountsTheSeconds) {
  const struct {
    const char* seconds;
    std::int64_t step;
    const char* message;
  } kCases[] = {
      {"1", 1500, "Zoeken afgebroken na 1 seconde\n"},
      {"2", 2500, "Zoeken afgebroken na 2 seconden\n"},
      {"90", 95000, "Zoeken afgebroken na 90 seconden\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Run({"-b", "ja", "-e", c.seconds}, c.step), kExitCutShort) << c.seconds;
    EXPECT_EQ(ReadFileBytes(diag_), c.message) << c.seconds;
  }
}

TEST_F(ExpireTest, ASearchThatEndsInTimeIsComplete) {
  // The clock moves, but never far enough: status 0, nothing on diagnostics.
  ASSERT_EQ(Run({"-,X", "-b", "ja"}, 0), 0);
  const std::string whole = ReadFileBytes(out_);
  EXPECT_EQ(Run({"-,X", "-b", "ja", "-e", "100"}, 10), 0);
  EXPECT_EQ(ReadFileBytes(out_), whole);
  EXPECT_EQ(ReadFileBytes(diag_), "");
}

}  // namespace
