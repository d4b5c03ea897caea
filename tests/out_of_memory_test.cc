// The real out-of-memory path: zoekbaak under an address-space limit (ulimit
// -v), from the smallest limit at which the process starts at all upwards,
// where first nothing can be allocated (not even the error object), then the
// tables' buffers, then a line longer than the memory that is left. Every run
// ends with the one out-of-memory message and status 1, or completes; none
// aborts.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/run_program.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZB_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZB_UNDER_ASAN 1
#endif
#endif

namespace {

// Whether zoekbaak's own code ran under the limit: -S either completes or
// gives the one out-of-memory message. Below the smallest such limit the
// dynamic loader itself fails before main, in ways that differ by machine
// (its "error while loading shared libraries" with status 127, or a crash
// while it sets up thread-local storage).
bool ProgramRan(const ProgramResult& run) {
  static const std::regex kVersionOrOutOfMemory(
      "ZoekbaakVersie=0\\.1\\n|Out of memory: failed to allocate [1-9][0-9]* bytes\\n");
  return (run.exitStatus == 0 || run.exitStatus == 1) &&
         std::regex_match(run.err, kVersionOrOutOfMemory);
}

// The smallest limit, in KiB and to 8 KiB, at which zoekbaak's own code runs.
int SmallestStartingLimit() {
  auto ranUnder = [](int kib) {
    return ProgramRan(RunProgram("ulimit -v " + std::to_string(kib) + " && exec " +
                                 ShellQuote(ZB_BINARY_DIR "/zoekbaak") + " -S"));
  };
  int kib = 1024;
  while (kib < 64 * 1024 && !ranUnder(kib)) kib += 64;
  for (int lower = kib - 64 + 8; lower < kib; lower += 8) {
    if (ranUnder(lower)) return lower;
  }
  return kib;
}

// A directory whose last subscriber line is 24 MiB long, so that reading it
// runs out of memory under every limit the sweep uses.
void MakeHugeLineDirectory(const ScratchDir& dir) {
  for (const char* name : {"subscriber.txt", "info.txt", "street.txt", "town.txt", "subphone.idx",
                           "infphone.idx", "strnum.idx", "strname.idx"}) {
    std::string bytes = ReadFileBytes(std::string(ZB_SOURCE_DIR "/tests/fixtures/basic/") + name);
    if (std::string(name) == "subscriber.txt") bytes += std::string(24 << 20, 'x') + "\r\n";
    ASSERT_TRUE(WriteFileBytes(dir.File(name), bytes));
  }
}

struct Sweep {
  int oomRuns = 0;
  int completedRuns = 0;
};

// Runs command under limits from the smallest at which the program starts,
// in steps of 8 KiB over 8 MiB; expectedError matches the whole error output
// of a failing run. The program itself starts in little room; loading a
// handler library and the shared libraries it needs takes several MiB more.
// Every run counts: above the starting limit nothing may fail before main.
Sweep SweepLimits(const std::string& command, const std::string& workDir,
                  const std::regex& expectedError) {
  auto runUnder = [&](int kib) {
    return RunProgram("ulimit -v " + std::to_string(kib) + " && exec " + command, workDir);
  };
  const int start = SmallestStartingLimit();
  EXPECT_LT(start, 64 * 1024) << "zoekbaak -S never started";

  Sweep sweep;
  for (int kib = start; kib < start + 8192; kib += 8) {
    ProgramResult run = runUnder(kib);
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    if (run.exitStatus == 0) {
      ++sweep.completedRuns;
      EXPECT_EQ(run.err, "");
      continue;
    }
    ++sweep.oomRuns;
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_TRUE(std::regex_match(run.err, expectedError)) << "standard error: " << run.err;
    if (testing::Test::HasFailure()) break;
  }
  return sweep;
}

const char kOutOfMemory[] = R"(Out of memory: failed to allocate [1-9][0-9]* bytes\n)";

#ifdef ZB_UNDER_ASAN
#define ZB_SKIP_UNDER_ASAN() GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit"
#else
#define ZB_SKIP_UNDER_ASAN() (void)0
#endif

TEST(OutOfMemory, OnTheTextFilesEveryLimitGivesTheOneMessage) {
  ZB_SKIP_UNDER_ASAN();
  ScratchDir dir;
  MakeHugeLineDirectory(dir);
  Sweep sweep = SweepLimits(ShellQuote(ZB_BINARY_DIR "/zoekbaak"), dir.Path(),
                            std::regex(kOutOfMemory));
  EXPECT_GT(sweep.oomRuns, 0);
  EXPECT_EQ(sweep.completedRuns, 0) << "the huge line should never fit";
}

TEST(OutOfMemory, ThroughSqliteEveryLimitGivesTheOneMessage) {
  ZB_SKIP_UNDER_ASAN();
  ScratchDir dir;
  std::string db = dir.File("directory.sqlite");
  ProgramResult made = RunProgram(ShellQuote(ZB_BINARY_DIR "/zbtool") + " to-sqlite " +
                                  ShellQuote(ZB_SOURCE_DIR "/tests/fixtures/basic") + " " +
                                  ShellQuote(db));
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  // Besides the out-of-memory texts of the program and of the handler, the
  // loader may find no room to map the handler library or SQLite: that is
  // reported as the failed load, with the loader's own text.
  std::regex expected(std::string("(") + kOutOfMemory + "|SQLite handler: out of memory\\n" +
                      "|SQLite error on .*: out of memory\\n" +
                      "|Unable to load IO library ZBsqlite\\.so: [^\\n]+\\n)");
  Sweep sweep = SweepLimits(ShellQuote(ZB_BINARY_DIR "/zoekbaak") + " -I " +
                                ShellQuote("sqlite," + db) + " -n Jansen -i",
                            dir.Path(), expected);
  EXPECT_GT(sweep.oomRuns, 0);
  EXPECT_GT(sweep.completedRuns, 0);
}

}  // namespace
