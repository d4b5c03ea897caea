#include "zbtool/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "zbtool/test_support.h"

namespace {

struct LineCase {
  ProgressCounts counts;
  std::int64_t elapsedMs;
  const char* expected;
};

TEST(ProgressLineText, ShowsWhatCanBeToldAtThatMoment) {
  const LineCase kCases[] = {
      // Rows of a known total: share, rate and time left from the rows.
      {{300000, 1000000, 0, 0}, 1200, "writing subscriber.txt: 300000 of 1000000 rows (30%), 250000/s, 0:03 left"},
      // No total: the rows and the rate only.
      {{96256, 0, 0, 0}, 500, "writing subscriber.txt: 96256 rows, 192512/s"},
      // One row, of no total or of a total of one.
      {{1, 0, 0, 0}, 0, "writing subscriber.txt: 1 row"},
      {{0, 1, 0, 0}, 0, "writing subscriber.txt: 0 of 1 row (0%)"},
      // The input's size as the total: the share and the time left from the bytes.
      {{1000, 0, 250, 1000}, 2000, "writing subscriber.txt: 1000 rows (25%), 500/s, 0:06 left"},
      // A rows' total wins over a size.
      {{50, 100, 900, 1000}, 1000, "writing subscriber.txt: 50 of 100 rows (50%), 50/s, 0:01 left"},
      // No time passed yet: neither rate nor time left.
      {{10, 100, 0, 0}, 0, "writing subscriber.txt: 10 of 100 rows (10%)"},
      // Nothing done yet: no time left to tell.
      {{0, 100, 0, 0}, 800, "writing subscriber.txt: 0 of 100 rows (0%)"},
      // All done, or more than the total: 100% and nothing left.
      {{100, 100, 0, 0}, 1000, "writing subscriber.txt: 100 of 100 rows (100%), 100/s, 0:00 left"},
      {{120, 100, 0, 0}, 1000, "writing subscriber.txt: 120 of 100 rows (100%), 120/s, 0:00 left"},
      // A share just short of a percent is not rounded up.
      {{999, 1000, 0, 0}, 999, "writing subscriber.txt: 999 of 1000 rows (99%), 1000/s, 0:00 left"},
      // Time left rounds to the nearest second; hours shown from an hour on.
      {{1, 3, 0, 0}, 1250, "writing subscriber.txt: 1 of 3 rows (33%), 0:03 left"},
      {{1, 1000, 0, 0}, 4000, "writing subscriber.txt: 1 of 1000 rows (0%), 1:06:36 left"},
      // Too slow for one row a second: no rate, but a time left.
      {{1, 2, 0, 0}, 61000, "writing subscriber.txt: 1 of 2 rows (50%), 1:01 left"},
  };
  for (const LineCase& c : kCases) {
    EXPECT_EQ(ProgressLineText("writing", "subscriber.txt", c.counts, c.elapsedMs), c.expected)
        << c.counts.rows << " rows after " << c.elapsedMs << " ms";
  }
}

TEST(ProgressLineText, LargeCountsDoNotOverflow) {
  // A 2 GiB file read over an hour: the time-left arithmetic stays exact.
  ProgressCounts counts{40000000, 0, std::uint64_t{1} << 30, std::uint64_t{1} << 31};
  EXPECT_EQ(PercentDone(counts), 50);
  EXPECT_EQ(SecondsLeft(counts, 3600000), 3600);
  EXPECT_EQ(RowsPerSecond(counts.rows, 3600000), 11111u);
}

TEST(DurationText, MinutesAndSecondsThenHours) {
  const struct {
    std::int64_t seconds;
    const char* expected;
  } kCases[] = {
      {0, "0:00"}, {9, "0:09"}, {59, "0:59"}, {60, "1:00"}, {3599, "59:59"},
      {3600, "1:00:00"}, {3661, "1:01:01"}, {360000, "100:00:00"}, {-5, "0:00"},
  };
  for (const auto& c : kCases) EXPECT_EQ(DurationText(c.seconds), c.expected) << c.seconds;
}

TEST(RedrawDue, FirstAfterTheDelayThenAFewTimesASecond) {
  const struct {
    std::int64_t start, lastDraw, now;
    bool due;
  } kCases[] = {
      {1000, -1, 1000, false},
      {1000, -1, 1000 + kFirstDrawMs - 1, false},
      {1000, -1, 1000 + kFirstDrawMs, true},
      {1000, 2000, 2000 + kRedrawMs - 1, false},
      {1000, 2000, 2000 + kRedrawMs, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RedrawDue(c.start, c.lastDraw, c.now), c.due)
        << c.start << " " << c.lastDraw << " " << c.now;
  }
}

// The Progress class on a fake clock, writing into a temporary file.
std::int64_t fakeNow = 0;
std::int64_t FakeClock() { return fakeNow; }

class ProgressOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeNow = 10000;
    out_ = zbtest::TemporaryStream();
    ASSERT_NE(out_, nullptr);
  }
  void TearDown() override { std::fclose(out_); }

  // What was written since the last call.
  std::string Written() {
    std::string all;
    std::rewind(out_);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, out_)) > 0) all.append(buffer, got);
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    std::fseek(out_, 0, SEEK_END);
    return fresh;
  }
  static void Ticks(Progress& progress, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) progress.Tick();
  }

  std::FILE* out_ = nullptr;
  std::size_t seen_ = 0;
};

TEST_F(ProgressOutput, DrawsInPlaceAtMostAFewTimesASecondAndWipesAtTheEnd) {
  {
    Progress progress("writing", "town.txt", 4096, FakeClock, out_);
    fakeNow += kFirstDrawMs - 1;
    Ticks(progress, 1024);
    EXPECT_EQ(Written(), "") << "too soon for a first line";
    fakeNow += 1;
    Ticks(progress, 1023);
    EXPECT_EQ(Written(), "") << "the clock is read every kPollRows rows only";
    Ticks(progress, 1);
    EXPECT_EQ(Written(), "\rwriting town.txt: 2048 of 4096 rows (50%), 4096/s, 0:01 left");
    fakeNow += kRedrawMs - 1;
    Ticks(progress, 1024);
    EXPECT_EQ(Written(), "") << "redrawn too soon";
    fakeNow += 1;
    Ticks(progress, 1024);
    // The shorter line covers the end of the longer one before it.
    EXPECT_EQ(Written(), "\rwriting town.txt: 4096 of 4096 rows (100%), 5461/s, 0:00 left");
    EXPECT_EQ(progress.Rows(), 4096u);
  }
  EXPECT_EQ(Written(), "\r" + std::string(61, ' ') + "\r");
}

TEST_F(ProgressOutput, AShorterLineCoversTheLongerOne) {
  Progress progress("reading", "info.txt", 0, FakeClock, out_);
  progress.SetTotalBytes(1000000);
  fakeNow += kFirstDrawMs;
  for (int i = 0; i < 1024; ++i) progress.Tick(500000);
  EXPECT_EQ(Written(), "\rreading info.txt: 1024 rows (50%), 2048/s, 0:01 left");
  fakeNow += 5000000;  // very slow now: the rate is gone and the line shorter
  for (int i = 0; i < 1024; ++i) progress.Tick(999999);
  EXPECT_EQ(Written(), "\rreading info.txt: 2048 rows (99%), 0:00 left" + std::string(8, ' '));
  progress.Done();
  EXPECT_EQ(Written(), "\r" + std::string(52, ' ') + "\r");
  Ticks(progress, 4096);
  EXPECT_EQ(Written(), "") << "nothing after Done()";
}

TEST_F(ProgressOutput, WorkDoneBeforeTheFirstLineLeavesNothing) {
  {
    Progress progress("writing", "town.txt", 0, FakeClock, out_);
    Ticks(progress, 100000);
  }
  EXPECT_EQ(Written(), "");
}

TEST_F(ProgressOutput, OneLineOnTheScreenAtATime) {
  Progress first("writing", "subscriber.txt", 0, FakeClock, out_);
  fakeNow += kFirstDrawMs;
  {
    Progress second("writing", "info.txt", 0, FakeClock, out_);
    Ticks(second, 4096);
    EXPECT_EQ(Written(), "") << "the line is taken";
  }
  Ticks(first, 1024);
  EXPECT_EQ(Written(), "\rwriting subscriber.txt: 1024 rows, 2048/s");
  first.Done();
  Written();
  Progress next("writing", "subphone.idx", 0, FakeClock, out_);
  fakeNow += kFirstDrawMs;
  Ticks(next, 1024);
  EXPECT_EQ(Written(), "\rwriting subphone.idx: 1024 rows, 2048/s") << "the line is free again";
}

TEST_F(ProgressOutput, ALineThatCannotBeWrittenIsGivenUp) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  {
    Progress progress("writing", "town.txt", 0, FakeClock, full);
    fakeNow += kFirstDrawMs;
    Ticks(progress, 1024);  // fails and is given up
    EXPECT_NE(std::ferror(full), 0);
    std::clearerr(full);
    fakeNow += kRedrawMs;
    Ticks(progress, 1024);
    EXPECT_EQ(std::ferror(full), 0) << "written again after a failure";
  }
  EXPECT_EQ(std::ferror(full), 0) << "wiped after a failure";
  std::fclose(full);
}

}  // namespace
