// Publishing a built directory: a rebuild replaces the destination as a
// whole, and a write that fails anywhere leaves it exactly as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "base/fail.h"
#include "platform/fault_injection.h"
#include "zbtool/build.h"
#include "zbtool/test_support.h"

namespace {

namespace fs = std::filesystem;

// Every file below dir (relative name -> bytes), folders included as "name/".
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(entry.path(), dir).string();
    files[entry.is_directory() ? name + "/" : name] =
        entry.is_directory() ? "" : ReadFileBytes(entry.path().string());
  }
  return files;
}

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// A source whose tables differ from WriteSmallSource's in every file.
void WriteOtherSource(const std::string& dir) {
  WriteFileBytes(dir + "/town.txt", "30\tZeist\n");
  WriteFileBytes(dir + "/street.txt", "8\t30\tSlotlaan\n");
  WriteFileBytes(dir + "/subscriber.txt",
                 "4\t0306543210\t3\t30\t8\t1\t\t3701AB\tVos\tP.\t\t\tt\t\t\n");
  WriteFileBytes(dir + "/info.txt", "4\t1\t0306543211\t3\tfax\n");
}

TEST(PublishDirectory, ReplacesTheWholeDirectoryAndKeepsItsOtherFiles) {
  ScratchDir scratch;
  fs::create_directories(scratch.File("old"));
  fs::create_directories(scratch.File("new"));
  zbtest::WriteSmallSource(scratch.File("old"));
  WriteOtherSource(scratch.File("new"));
  BuildDirectory(scratch.File("new"), scratch.File("expected"), 0);
  BuildDirectory(scratch.File("old"), scratch.File("dest"), 0);
  WriteFileBytes(scratch.File("dest/README"), "kept");
  fs::create_directories(scratch.File("dest/notes"));
  WriteFileBytes(scratch.File("dest/notes/a"), "also kept");
  fs::permissions(scratch.File("dest"), fs::perms(0750));

  BuildDirectory(scratch.File("new"), scratch.File("dest"), 0);
  std::map<std::string, std::string> expected = Snapshot(scratch.File("expected"));
  expected["README"] = "kept";
  expected["notes/"] = "";
  expected["notes/a"] = "also kept";
  EXPECT_EQ(Snapshot(scratch.File("dest")), expected);
  EXPECT_EQ(fs::status(scratch.File("dest")).permissions(), fs::perms(0750));
  // Nothing is left beside it: the sources, the two directories.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(scratch.Path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 4u);
}

// Fails the 1st, 2nd, ... write of a rebuild until one completes: each failed
// run raises one line, leaves the destination as it was (not a mix of old and
// new files), nothing beside it and no open descriptor.
TEST(PublishDirectory, AFailedWriteLeavesTheDestinationAsItWas) {
  ScratchDir scratch;
  fs::create_directories(scratch.File("old"));
  fs::create_directories(scratch.File("new"));
  zbtest::WriteSmallSource(scratch.File("old"));
  WriteOtherSource(scratch.File("new"));
  BuildDirectory(scratch.File("new"), scratch.File("expected"), 0);
  const std::map<std::string, std::string> newFiles = Snapshot(scratch.File("expected"));
  fs::remove_all(scratch.File("expected"));
  BuildDirectory(scratch.File("old"), scratch.File("dest"), 0);
  const std::map<std::string, std::string> oldFiles = Snapshot(scratch.File("dest"));
  const std::map<std::string, std::string> around = Snapshot(scratch.Path());
  const std::size_t descriptors = OpenDescriptors();

  std::size_t failedRuns = 0;
  for (std::size_t n = 1;; ++n) {
    platform::FailWriteAfter(n, EIO);
    std::string error;
    try {
      BuildDirectory(scratch.File("new"), scratch.File("dest"), 0);
    } catch (const FatalError& e) {
      error = e.Text();
    }
    platform::FailWriteAfter(0, 0);
    if (error.empty()) break;
    ++failedRuns;
    EXPECT_EQ(error.rfind("Error writing to ", 0), 0u) << error;
    EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(Snapshot(scratch.File("dest")), oldFiles) << "write " << n;
    EXPECT_EQ(Snapshot(scratch.Path()), around) << "write " << n;
    EXPECT_EQ(OpenDescriptors(), descriptors) << "write " << n;
    ASSERT_LT(n, 1000u) << "the build never completes";
  }
  // One write per table and index file at the least (each fits its buffer).
  EXPECT_GE(failedRuns, 8u);
  EXPECT_EQ(Snapshot(scratch.File("dest")), newFiles);
}

TEST(PublishDirectory, ReportsAnUnusableDestinationAsOneLine) {
  ScratchDir scratch;
  fs::create_directories(scratch.File("src"));
  zbtest::WriteSmallSource(scratch.File("src"));
  // A destination inside a file: the parent is no folder.
  WriteFileBytes(scratch.File("file"), "x");
  ProgramResult result = RunProgram(zbtest::Zbtool() + " build " + ShellQuote(scratch.File("src")) +
                                    " " + ShellQuote(scratch.File("file/dest")));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err.rfind("zbtool build: Unable to create " + scratch.File("file/dest"), 0), 0u)
      << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

// A file-size limit (ulimit -f) is a write error like a full disk: the
// message, status 1, the destination as it was and nothing beside it, not
// an end by SIGXFSZ without a word.
TEST(PublishDirectory, AFileSizeLimitIsAWriteError) {
  ScratchDir scratch;
  fs::create_directories(scratch.File("small"));
  zbtest::WriteSmallSource(scratch.File("small"));
  BuildDirectory(scratch.File("small"), scratch.File("dest"), 0);
  // A source whose subscriber.txt alone is over the limit (100 blocks of 512
  // bytes or of 1 KiB, by the shell).
  ProgramResult generated = RunProgram(zbtest::Zbtool() + " generate --quiet --subscribers 3000 " +
                                       "--seed 1 " + ShellQuote(scratch.File("big")));
  ASSERT_EQ(generated.exitStatus, 0) << generated.err;
  ASSERT_GT(fs::file_size(scratch.File("big/subscriber.txt")), 100u * 1024);
  const std::map<std::string, std::string> oldFiles = Snapshot(scratch.File("dest"));
  const std::map<std::string, std::string> around = Snapshot(scratch.Path());

  ProgramResult limited = RunProgram(
      "ulimit -f 100 && exec " + zbtest::Zbtool() + " build --quiet " +
      ShellQuote(scratch.File("big")) + " " + ShellQuote(scratch.File("dest")));
  EXPECT_EQ(limited.exitStatus, 1) << limited.err;
  EXPECT_EQ(limited.err.rfind("zbtool build: Error writing to ", 0), 0u) << limited.err;
  const std::string reason = ": File too large\n";
  ASSERT_GE(limited.err.size(), reason.size()) << limited.err;
  EXPECT_EQ(limited.err.substr(limited.err.size() - reason.size()), reason) << limited.err;
  EXPECT_EQ(limited.err.find('\n'), limited.err.size() - 1) << limited.err;
  EXPECT_EQ(Snapshot(scratch.File("dest")), oldFiles);
  EXPECT_EQ(Snapshot(scratch.Path()), around);
}

}  // namespace
