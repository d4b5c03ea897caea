// The end of a directory's handler: the tables made from the directory read
// through it, and its Finish() and Release() come after their cursors are
// released, Finish() only at the normal end and Release() on every way out.

#include "search/directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fail.h"
#include "handler/recording_test_support.h"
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

}  // namespace
