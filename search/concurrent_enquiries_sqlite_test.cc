// Concurrent enquiries on the text files and through the SQLite handler, on
// a database that zbtool to-sqlite makes from the same fixture.

#include "search/concurrent_enquiries_test_support.h"

namespace {

std::string SqliteSpec(const ScratchDir& dir) {
  const std::string db = dir.File("basic.sqlite");
  ProgramResult result = RunProgram(std::string(ZB_BINARY_DIR) + "/zbtool to-sqlite " +
                                    ShellQuote(concurrent_testing::kFixture) + " " + ShellQuote(db));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return "sqlite," + db;
}

TEST(ConcurrentEnquiries, TextFilesAndSqliteOnEveryThreadGiveTheSerialAnswers) {
  ScratchDir dir;
  concurrent_testing::CheckConcurrentEnquiries(dir, SqliteSpec(dir));
}

// The files the process has open (Linux), to see a connection left behind:
// each holds its database file open.
std::size_t OpenFileCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A worker connects again by making a new directory: after a database that
// does not open, and after an enquiry that failed, the next directory
// answers in full, and none of the connections stays open.
TEST(ConcurrentEnquiries, ANewDirectoryAfterAHandlerFailureAnswers) {
  ScratchDir dir;
  const std::string spec = SqliteSpec(dir);
  const std::string missing = dir.File("missing.sqlite");
  const std::string missingSpec = "sqlite," + missing;
  const std::string plainAll = concurrent_testing::ReadAll(concurrent_testing::kExpected + "plain_all.out");
  const concurrent_testing::Case& listAll = concurrent_testing::kCases[0];
  const concurrent_testing::Case& tooLong = concurrent_testing::kCases[16];
  ASSERT_EQ(listAll.e2eName, std::string("plain_all"));
  ASSERT_EQ(tooLong.e2eName, std::string("street_too_long"));
  const std::size_t filesBefore = OpenFileCount();
  for (int round = 0; round < 3; ++round) {
    std::string error;
    try {
      Directory directory(missingSpec.c_str());
    } catch (const FatalError& e) {
      error = e.Text();
    }
    EXPECT_EQ(error, "SQLite error on " + missing + ": unable to open database file");
    bool failed = false;
    {
      Directory directory(spec.c_str());
      concurrent_testing::RunOne(directory, tooLong, dir.Path(), 1, &failed);
    }
    EXPECT_TRUE(failed);
    Directory directory(spec.c_str());
    EXPECT_EQ(concurrent_testing::RunOne(directory, listAll, dir.Path(), 2).out, plainAll);
  }
  EXPECT_EQ(OpenFileCount(), filesBefore);
}

}  // namespace
