// Publishing a built directory: a rebuild replaces the destination as a
// whole, and a write that fails anywhere leaves it exactly as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <algorithm>
#include <map>
#include <vector>
#include <string>

#include "base/fail.h"
#include "platform/folders.h"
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

// The names of the entries of dir, sorted.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Staging folders that runs killed without a chance to clean up left behind
// are removed by the next run for the same destination, which says so; a
// folder whose run is alive (its lock held, here by this process) is not,
// nor anything else beside the destination.
TEST(PublishDirectory, RemovesTheStagingFoldersOfDeadRunsOnly) {
  ScratchDir scratch;
  fs::create_directories(scratch.File("src"));
  zbtest::WriteSmallSource(scratch.File("src"));
  // A build killed for real: its town.txt is a FIFO without a writer, so it
  // waits there, after making its staging folder, until SIGKILL.
  fs::create_directories(scratch.File("stuck"));
  ProgramResult killed = RunProgram(
      "cd " + ShellQuote(scratch.Path()) + " && mkfifo stuck/town.txt && (" + zbtest::Zbtool() +
      " build --quiet stuck dest >/dev/null 2>&1 & pid=$!; i=0; "
      "while [ $i -lt 400 ] && ! ls -a | grep -q '^.dest.zbtool-new-'; do sleep 0.05; "
      "i=$((i+1)); done; kill -KILL $pid; wait $pid; echo status=$?)");
  ASSERT_EQ(killed.out, "status=137\n") << killed.err;
  std::vector<std::string> left = Entries(scratch.Path());
  ASSERT_EQ(left.size(), 3u);  // .dest.zbtool-new-XXXXXX, src, stuck
  const std::string killedFolder = left[0];
  ASSERT_EQ(killedFolder.rfind(".dest.zbtool-new-", 0), 0u) << killedFolder;
  // One as a build killed while it sorted leaves it, by hand.
  fs::create_directories(scratch.File(".dest.zbtool-new-Dead01/.zbtool-sort-Ab12Cd"));
  WriteFileBytes(scratch.File(".dest.zbtool-new-Dead01/town.txt"), "TownId\tTown\r\n10\tAm");
  WriteFileBytes(scratch.File(".dest.zbtool-new-Dead01/.zbtool-sort-Ab12Cd/run1"), "x");
  // A live run's, and names that are no staging folder of dest.
  const char* const kKept[] = {".dest.zbtool-new-Alive1", ".dest.zbtool-new-TooLong7",
                               ".dest.zbtool-old-Kept01", ".other.zbtool-new-Dead02"};
  for (const char* name : kKept) fs::create_directories(scratch.File(name));
  WriteFileBytes(scratch.File(".dest.zbtool-new-Alive1/town.txt"), "TownId\tTown\r\n");
  platform::FolderLock alive;
  ASSERT_EQ(alive.TryLock(scratch.File(".dest.zbtool-new-Alive1")),
            platform::FolderLock::Outcome::kLocked);

  std::string dest = fs::weakly_canonical(scratch.Path()).string() + "/dest";
  ProgramResult built = RunProgram(zbtest::Zbtool() + " build --quiet " +
                                   ShellQuote(scratch.File("src")) + " " + ShellQuote(dest));
  ASSERT_EQ(built.exitStatus, 0) << built.err;
  const std::string removedTwo = "; removed 2 staging folders left by runs that did not finish\n";
  ASSERT_GT(built.out.size(), removedTwo.size());
  EXPECT_EQ(built.out.substr(built.out.size() - removedTwo.size()), removedTwo) << built.out;
  EXPECT_EQ(built.out.rfind("wrote " + dest + ": town.txt 2 records, ", 0), 0u) << built.out;
  std::vector<std::string> expected = {"dest", "src", "stuck"};
  expected.insert(expected.end(), std::begin(kKept), std::end(kKept));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(scratch.Path()), expected);
  EXPECT_EQ(ReadFileBytes(scratch.File(".dest.zbtool-new-Alive1/town.txt")), "TownId\tTown\r\n");

  // Nothing more to remove: the summary says nothing of it. generate cleans
  // up the same way once its run's folder is left.
  ProgramResult again = RunProgram(zbtest::Zbtool() + " build --quiet " +
                                   ShellQuote(scratch.File("src")) + " " + ShellQuote(dest));
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(again.out.find("removed"), std::string::npos) << again.out;
  alive.Release();
  ProgramResult generated = RunProgram(zbtest::Zbtool() + " generate --quiet --subscribers 5 " +
                                       "--seed 1 " + ShellQuote(dest));
  ASSERT_EQ(generated.exitStatus, 0) << generated.err;
  const std::string removedOne = "; removed 1 staging folder left by a run that did not finish\n";
  ASSERT_GT(generated.out.size(), removedOne.size());
  EXPECT_EQ(generated.out.substr(generated.out.size() - removedOne.size()), removedOne)
      << generated.out;
  EXPECT_FALSE(fs::exists(scratch.File(".dest.zbtool-new-Alive1")));
}

// A destination that is the root of a mounted file system cannot be swapped
// by a rename: it is refused before anything is done (the missing source is
// never looked at, no staging folder is made beside it).
TEST(PublishDirectory, RefusesAMountPointAsTheDestination) {
  for (const std::string dest : {"/", "/proc"}) {
    if (!fs::exists(dest)) continue;
    ProgramResult result = RunProgram(zbtest::Zbtool() + " build --quiet /nonexistent/zb-src " +
                                      ShellQuote(dest));
    EXPECT_EQ(result.exitStatus, 1);
    std::string inside = (dest == "/" ? "" : dest) + "/gids";
    EXPECT_EQ(result.err, "zbtool build: " + dest +
                              " is a mount point: the new directory cannot take its place in one "
                              "step; build into a folder inside it instead (such as " +
                              inside + ")\n");
    for (const std::string& name : Entries("/")) {
      EXPECT_EQ(name.find(fs::path(dest).filename().string() + ".zbtool-new-"), std::string::npos)
          << name;
    }
  }
}

}  // namespace
