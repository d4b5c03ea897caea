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

}  // namespace
