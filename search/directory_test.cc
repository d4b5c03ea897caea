// The end of a directory's handler: the tables made from the directory read
// through it, and its Finish() and Release() come after their cursors are
// released, Finish() only at the normal end and Release() on every way out.

#include "search/directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/fail.h"
#include "handler/recording_test_support.h"
#include "platform/folders.h"
#if !defined(_WIN32)
#include "platform/service.h"
#endif
#include "search/run_search.h"
#include "cli/run_settings.h"
#include "output/format_sink.h"
#include "table/schemas.h"

namespace {

using handler_testing::ReadLines;

struct EndCase {
  const char* name;
  const char* script;       // besides the town rows
  bool finish;              // Finish() at the end, else only the destructor
  std::string error;        // what the end raises, or ""
  std::vector<std::string> tail;  // the last lines of the handler's log
};

TEST(DirectoryEnd, TheHandlerEndsAfterTheTablesCursors) {
  const EndCase kCases[] = {
      {"normal end", "", true, "", {"C1 Fetch row", "C1 Release", "Finish", "Release"}},
      {"after an error: release only", "", false, "", {"C1 Fetch row", "C1 Release", "Release"}},
      {"a failing Finish still releases", "fail Finish\n", true,
       "recording handler: Finish failed on request",
       {"C1 Release", "Finish", "Finish raises a fatal error", "Release"}},
  };
  for (const EndCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string spec = handler_testing::RecordingSpec(
        dir, std::string(c.script) + "rows FROM town\n1\tEen\nend\n");
    std::string error;
    try {
      Directory directory(spec.c_str());
      ASSERT_TRUE(directory.ReadsHandler());
      {
        TownTable towns(directory.Source());
        towns.Open("r");
        ASSERT_TRUE(towns.Next());
        EXPECT_STREQ(towns.FieldText(town_field::kTown), "Een");
      }
      if (c.finish) directory.Finish();
    } catch (const FatalError& e) {
      error = e.Text();
    }
    EXPECT_EQ(error, c.error);
    const std::vector<std::string> log = ReadLines(dir.File("log.txt"));
    ASSERT_GE(log.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(c.tail.size()),
                                       log.end()),
              c.tail);
    for (const std::string& line : log) EXPECT_EQ(line.find("VIOLATION"), std::string::npos);
  }
}

// A handler library that gives no handler leaves the directory on the text
// files, as -I does then.
TEST(DirectoryOpen, NoHandlerFromTheLibraryReadsTheTextFiles) {
  ScratchDir dir;
  const std::string spec = handler_testing::RecordingSpec(dir, "none\n");
  Directory directory(spec.c_str());
  EXPECT_FALSE(directory.ReadsHandler());
  EXPECT_EQ(directory.Source().handler, nullptr);
}

const std::string kFixture = std::string(ZB_SOURCE_DIR) + "/tests/fixtures/basic";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the fixture's files into the new folder to.
void CopyFixture(const std::string& fixture, const std::string& to) {
  std::filesystem::create_directory(to);
  for (const auto& entry : std::filesystem::directory_iterator(fixture)) {
    std::filesystem::copy_file(entry.path(), to + "/" + entry.path().filename().string());
  }
}

// Every subscriber of directory, as the plain listing (-o into outPath);
// the error's text instead when the enquiry fails.
std::string ListAll(Directory& directory, const std::string& outPath) {
  RunSettings settings;
  settings.outputFileName = outPath.c_str();
  try {
    FormatSink sink(settings.enquiry.format, settings.enquiry.charset,
                    [&settings]() -> OutputStream& { return settings.Output(); });
    Enquiry enquiry(directory, settings.query, settings.enquiry, sink);
    enquiry.List();
    enquiry.End();
    settings.outputFile.Close();
  } catch (const FatalError& e) {
    return e.Text();
  }
  return ReadAll(outPath);
}

// A directory on one folder answers from the files as they were when it was
// made, after zbtool's way of publishing a rebuilt directory: the new folder
// exchanged for the old one, the old one's files removed.
TEST(DirectoryTextFolder, AnswersFromTheFolderAsItWasAfterAnExchange) {
  ScratchDir dir;
  const std::string live = dir.File("gids");
  const std::string rebuilt = dir.File("gids.new");
  CopyFixture(kFixture, live);
  CopyFixture(std::string(ZB_SOURCE_DIR) + "/tests/fixtures/names", rebuilt);
  const std::string before = ReadAll(std::string(ZB_SOURCE_DIR) + "/tests/e2e/expected/plain_all.out");
  ASSERT_NE(before, "");

  Directory directory(TextFolder{live.c_str()});
  if (!platform::ExchangePaths(rebuilt, live)) {
    GTEST_SKIP() << "no atomic exchange of folders here";
  }
  platform::RemoveTree(rebuilt);  // the old files, now under the other name
  EXPECT_EQ(ListAll(directory, dir.File("1.out")), before);
  // And again: a second enquiry reads the held files too.
  EXPECT_EQ(ListAll(directory, dir.File("2.out")), before);
  // A directory made now reads the new files.
  Directory fresh(TextFolder{live.c_str()});
  EXPECT_NE(ListAll(fresh, dir.File("3.out")), before);
}

// What a directory on one folder reports: its folder by the program's text
// for a file that does not open, a missing table when it is read; and it
// never reads the current folder instead.
TEST(DirectoryTextFolder, ReportsItsFolderAndItsMissingFilesAndLooksNowhereElse) {
  ScratchDir dir;
  const std::string missing = dir.File("no-such");
  std::string error;
  try {
    Directory directory(TextFolder{missing.c_str()});
  } catch (const FatalError& e) {
    error = e.Text();
  }
  EXPECT_EQ(error, "Kan " + missing + " niet openen: No such file or directory");

  // The current folder holds a whole directory; the named one is empty.
  const std::string empty = dir.File("empty");
  std::filesystem::create_directory(empty);
  CopyFixture(kFixture, dir.File("cwd"));
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.File("cwd"));
  std::string listed;
  {
    Directory directory(TextFolder{empty.c_str()});
    listed = ListAll(directory, dir.File("out.txt"));
  }
  std::filesystem::current_path(previous);
  EXPECT_EQ(listed, "Unable to open subscriber.txt: No such file or directory");
}

#if !defined(_WIN32)
// (The limit of open descriptors is the POSIX platform's: platform/service.h.)

// Sets the soft limit of open descriptors for its life, and puts it back.
class DescriptorLimitFor {
 public:
  explicit DescriptorLimitFor(std::uint64_t soft) : saved_(platform::CurrentDescriptorLimit()) {
    ok_ = platform::SetDescriptorSoftLimit(soft);
  }
  ~DescriptorLimitFor() { platform::SetDescriptorSoftLimit(saved_.soft); }
  DescriptorLimitFor(const DescriptorLimitFor&) = delete;
  DescriptorLimitFor& operator=(const DescriptorLimitFor&) = delete;
  bool Ok() const { return ok_; }

 private:
  platform::DescriptorLimit saved_;
  bool ok_ = false;
};

// Out of descriptors while a directory on one folder is made, at each point
// of its opening from none left to enough: the directory is either not made
// (the folder's text and the system's) or made whole, answering as one made
// with descriptors to spare; never made without some of its files. Once
// descriptors are back, the next one is made whole: a service's worker that
// could not open its directory opens it at its next request.
TEST(DirectoryTextFolder, IsMadeWholeOrNotAtAllWhenDescriptorsRunOut) {
  ScratchDir dir;
  const std::string live = dir.File("gids");
  CopyFixture(kFixture, live);
  std::string whole;
  {
    Directory directory(TextFolder{live.c_str(), true});
    whole = ListAll(directory, dir.File("whole.out"));
  }
  ASSERT_NE(whole.find("Jansen"), std::string::npos) << whole;
  const std::string refusal = "Too many open files";
  int refused = 0;
  int made = 0;
  for (std::uint64_t spare = 0; spare <= 20; ++spare) {
    std::unique_ptr<Directory> directory;
    std::string error;
    {
      DescriptorLimitFor limit(platform::OpenDescriptorCount() + spare);
      ASSERT_TRUE(limit.Ok());
      try {
        directory = std::make_unique<Directory>(TextFolder{live.c_str(), true});
      } catch (const FatalError& e) {
        error = e.Text();
      }
    }
    if (directory == nullptr) {
      ++refused;
      EXPECT_EQ(error.rfind("Kan " + live, 0), 0u) << spare << ": " << error;
      EXPECT_NE(error.find(refusal), std::string::npos) << spare << ": " << error;
      continue;
    }
    ++made;
    const std::string out = dir.File("spare" + std::to_string(spare) + ".out");
    EXPECT_EQ(ListAll(*directory, out), whole) << spare << " descriptors to spare";
  }
  // From none to spare the fixture's files and more: both ends are seen.
  EXPECT_GT(refused, 1);
  EXPECT_GT(made, 0);
}
#endif  // !_WIN32

}  // namespace
