// The write-failure loop: a few enquiries of each format run in this process
// with the 1st, 2nd, 3rd ... write through the platform layer failing, until
// a run completes. Every failing run must end with exactly the write-error
// line and status 1; the completing run must list what a run without faults
// lists.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/program_test_support.h"
#include "output/output_stream.h"
#include "platform/fault_injection.h"

namespace {

// Blocks this small make even a short listing take dozens of writes.
constexpr std::size_t kSmallBlock = 16;

class WriteFaultTest : public InProcessProgramTest {
 protected:
  void SetUp() override {
    InProcessProgramTest::SetUp();
    SetOutputBlockSizeForTesting(kSmallBlock);
  }
  void TearDown() override {
    platform::FailWriteAfter(0, 0);
    SetOutputBlockSizeForTesting(0);
    InProcessProgramTest::TearDown();
  }

  // Each run starts without the files: one that does not search (-S) leaves
  // the -o file as it was, so what it holds is the run's own.
  int Run(const std::vector<std::string>& args) {
    std::filesystem::remove(out_);
    std::filesystem::remove(diag_);
    return RunEntry(args);
  }
};

TEST_F(WriteFaultTest, EveryFailingWriteEndsWithTheErrorLine) {
  const std::vector<std::vector<std::string>> kEnquiries = {
      {"-i"},
      {"-n", "Jansen"},
      {"-,", "-i"},
      {"-,,", "-t", "0201234567"},
      {"-,h", "-i"},
      {"-,X", "-i"},
      {"-,X", "-n", "Niemand"},
      {"-S"},
  };
  const std::string message = "Error writing to " + out_ + ": Input/output error\n";
  for (const std::vector<std::string>& args : kEnquiries) {
    std::string label;
    for (const std::string& a : args) label += "[" + a + "]";
    ASSERT_EQ(Run(args), 0) << label;
    const std::string expectedOut = ReadFileBytes(out_);
    const std::string expectedDiag = ReadFileBytes(diag_);

    std::size_t failingRuns = 0;
    for (std::size_t n = 1;; ++n) {
      ASSERT_LT(n, 10000u) << label << ": the run never completes";
      platform::FailWriteAfter(n, EIO);
      int status = Run(args);
      platform::FailWriteAfter(0, 0);
      if (status == 0) {
        EXPECT_EQ(ReadFileBytes(out_), expectedOut) << label << " write " << n;
        EXPECT_EQ(ReadFileBytes(diag_), expectedDiag) << label << " write " << n;
        break;
      }
      ++failingRuns;
      EXPECT_EQ(status, 1) << label << " write " << n;
      // When the failing write is the diagnostics stream's own (-S), the
      // message has nowhere to go: the blocks before it stay, nothing else.
      const std::string expected =
          expectedOut.empty() ? expectedDiag.substr(0, (n - 1) * kSmallBlock) : message;
      EXPECT_EQ(ReadFileBytes(diag_), expected) << label << " write " << n;
      // What was listed before the failing block stays.
      EXPECT_EQ(ReadFileBytes(out_), expectedOut.substr(0, (n - 1) * kSmallBlock))
          << label << " write " << n;
    }
    // Each block of the listing is one write, and each of them can fail.
    EXPECT_GE(failingRuns, (expectedOut.size() + expectedDiag.size()) / kSmallBlock) << label;
  }
}

}  // namespace
