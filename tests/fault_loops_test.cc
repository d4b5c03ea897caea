// Fault-injection loops: an enquiry runs again and again through zb_fault_run,
// with the 1st, 2nd, 3rd ... allocation (or read) failing, until a run needs
// fewer than that and completes. Every run in between must end with exactly
// the one message of that fault and exit status 1, having written no more
// than a beginning of the complete listing; under the sanitizers a leak on
// any of these paths fails the run as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// The status with which zb_fault_run reports a run that completed although
// its fault was injected (an absorbed failure, as in index preparation).
constexpr int kAbsorbedStatus = 3;
// Far more than any of these enquiries allocates or reads.
constexpr int kMaxRuns = 50000;

struct Enquiry {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const Enquiry& enquiry, std::ostream* os) { *os << enquiry.name; }

// A few enquiries of each output format, through every access path: name
// search (sorted), number search (index and the info pass), the full scan.
const Enquiry kEnquiries[] = {
    {"plain_name_info", {"-n", "Jansen", "-i"}},
    {"plain_phone", {"-t", "0201234567"}},
    {"csv_info_pass", {"-,", "-t", "0205550000"}},
    {"csvx_all_info", {"-,,", "-i"}},
    {"html_name_info", {"-,h", "-n", "Jansen", "-i"}},
    {"xml_phone_info", {"-,X", "-t", "0612345678", "-i"}},
    {"xml_ascii_name", {"-,X", "-a", "ascii", "-n", "M\xfcller"}},
};

const char kFixture[] = ZB_SOURCE_DIR "/tests/fixtures/basic";

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

ProgramResult FaultRun(const char* mode, int count, const std::vector<std::string>& args) {
  std::string command = "LC_ALL=C " + ShellQuote(ZB_BINARY_DIR "/zb_fault_run") + " " + mode +
                        " " + std::to_string(count);
  for (const std::string& a : args) command += " " + ShellQuote(a);
  return RunProgram(command, kFixture);
}

// Runs the loop for one enquiry; expectedError matches the whole standard
// error of every failing run. Returns the number of runs with a fault.
int RunLoop(const char* mode, const std::vector<std::string>& args, const std::regex& expectedError) {
  ProgramResult reference = FaultRun(mode, 0, args);
  EXPECT_EQ(reference.exitStatus, 0) << reference.err;
  EXPECT_EQ(reference.err, "");
  EXPECT_FALSE(reference.out.empty());
  if (reference.exitStatus != 0) return 0;

  int faults = 0;
  for (int n = 1; n <= kMaxRuns; ++n) {
    ProgramResult run = FaultRun(mode, n, args);
    SCOPED_TRACE(std::string(mode) + " fault " + std::to_string(n));
    if (run.exitStatus == 0) {
      // The fault never came: the enquiry needs fewer than n.
      EXPECT_EQ(run.out, reference.out);
      EXPECT_EQ(run.err, "");
      EXPECT_GT(faults, 0);
      return faults;
    }
    ++faults;
    if (run.exitStatus == kAbsorbedStatus) {
      // Another access path took over: the same listings, perhaps in
      // another order.
      EXPECT_EQ(SortedLines(run.out), SortedLines(reference.out));
      EXPECT_EQ(run.err, "");
      continue;
    }
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_TRUE(std::regex_match(run.err, expectedError)) << "standard error: " << run.err;
    EXPECT_EQ(run.out, reference.out.substr(0, run.out.size()))
        << "not a beginning of the complete output";
    if (testing::Test::HasFailure()) return faults;
  }
  ADD_FAILURE() << "still failing after " << kMaxRuns << " injected faults";
  return faults;
}

std::string MakeDatabase(const ScratchDir& dir) {
  std::string db = dir.File("directory.sqlite");
  ProgramResult made = RunProgram(ShellQuote(ZB_BINARY_DIR "/zbtool") + " to-sqlite " +
                                  ShellQuote(kFixture) + " " + ShellQuote(db));
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  return db;
}

// The literal text as a regular expression.
std::string Literal(const std::string& text) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, kSpecial, R"(\$&)");
}

const char kOutOfMemory[] = R"(Out of memory: failed to allocate [1-9][0-9]* bytes\n)";

class FaultLoop : public testing::TestWithParam<Enquiry> {};

TEST_P(FaultLoop, AllocationFailuresOnTheTextFiles) {
  int faults = RunLoop("alloc", GetParam().args, std::regex(kOutOfMemory));
  std::printf("%s: %d allocation-failure runs on the text files\n", GetParam().name, faults);
}

TEST_P(FaultLoop, AllocationFailuresThroughSqlite) {
  ScratchDir dir;
  std::string db = MakeDatabase(dir);
  std::vector<std::string> args = {"-I", "sqlite," + db};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  // Where SQLite's own allocation failed, the handler reports it in its words.
  std::regex expected(std::string("(") + kOutOfMemory + "|SQLite handler: out of memory\\n" +
                      "|SQLite error on " + Literal(db) + ": out of memory\\n)");
  int faults = RunLoop("alloc", args, expected);
  std::printf("%s: %d allocation-failure runs through SQLite\n", GetParam().name, faults);
}

// SQLite reads its database through its own file layer, so the read loop
// covers the text files.
TEST_P(FaultLoop, ReadFailuresOnTheTextFiles) {
  std::regex expected(
      "Error reading from (.*/)?(subscriber|info|street|town)\\.txt: Input/output error\\n|"
      "Error reading from (.*/)?(subphone|infphone|strnum|strname)\\.idx: Input/output error\\n");
  int faults = RunLoop("read", GetParam().args, expected);
  std::printf("%s: %d read-failure runs\n", GetParam().name, faults);
}

INSTANTIATE_TEST_SUITE_P(Enquiries, FaultLoop, testing::ValuesIn(kEnquiries),
                         [](const testing::TestParamInfo<Enquiry>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
