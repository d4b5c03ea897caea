// Whole runs of the program with -I: the order in which the search calls a
// handler (every cursor released before Finish, Finish before Release, only
// Release after a fatal error), an entry point that returns none, and the
// load errors as the user sees them.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "handler/recording_test_support.h"
#include "support/run_program.h"

namespace {

using handler_testing::ReadLines;

const std::string kFixture = std::string(ZB_SOURCE_DIR) + "/tests/fixtures/basic";

ProgramResult RunZoekbaak(const std::string& arguments) {
  return RunProgram("LC_ALL=C " + std::string(ZB_BINARY_DIR) + "/zoekbaak " + arguments, kFixture);
}

// Two subscribers named Jansen; every other table answers with no rows.
const char kScript[] =
    "rows FROM subscriber\n"
    "1\t0201234567\t3\t1\t1\t12\ta\t1012AB\tJansen\tJ.P.\t\\N\t\\N\tt\t\\N\t\\N\n"
    "2\t0207654321\t3\t1\t2\t5\t\\N\t1016CD\tJansen\tK.\t\\N\t\\N\tb\t\\N\t\\N\n"
    "end\n";

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

// Every cursor created is released exactly once, and before the log's end
// part (Finish and Release, or Release alone).
void ExpectCursorsReleasedBefore(const std::vector<std::string>& log, std::size_t end) {
  int created = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (log[i].compare(0, 13, "CreateCursor ") == 0) ++created;
  }
  EXPECT_GT(created, 0);
  for (int c = 1; c <= created; ++c) {
    std::string release = "C" + std::to_string(c) + " Release";
    std::vector<std::string> head(log.begin(), log.begin() + static_cast<long>(end));
    EXPECT_TRUE(Contains(head, release)) << release;
  }
  for (const std::string& line : log) EXPECT_EQ(line.find("VIOLATION"), std::string::npos) << line;
}

TEST(HandlerRun, NormalEndFinishesThenReleases) {
  const char* const kFormats[] = {"", "-,X", "-,h", "-,"};
  for (const char* format : kFormats) {
    ScratchDir dir;
    std::string spec = handler_testing::RecordingSpec(dir, kScript);
    ProgramResult result =
        RunZoekbaak(std::string(format) + " -i -n Jansen -I " + ShellQuote(spec));
    EXPECT_EQ(result.exitStatus, 0) << format << result.err;
    EXPECT_EQ(result.err, "") << format;
    EXPECT_NE(result.out.find("Jansen"), std::string::npos) << format;
    std::vector<std::string> log = ReadLines(dir.File("log.txt"));
    ASSERT_GE(log.size(), 2u) << format;
    EXPECT_EQ(log[log.size() - 2], "Finish") << format;
    EXPECT_EQ(log[log.size() - 1], "Release") << format;
    ExpectCursorsReleasedBefore(log, log.size() - 2);
  }
}

TEST(HandlerRun, FatalErrorReleasesOnly) {
  struct Case {
    const char* label;
    const char* script;
    const char* arguments;
    const char* message;
    const char* outputStart;  // what was written before the error; "": nothing
  };
  const std::string tooLong(61, 'x');
  const std::string tooLongArguments = "-,X -n " + tooLong;
  const std::string tooLongMessage =
      "Filter waarde \"" + tooLong + "\" voor veld Surname is te lang\n";
  const Case kCases[] = {
      {"handler fails in a fetch", "fail Fetch 2\n", "-,X -n Jansen",
       "recording handler: Fetch failed on request\n", "<?xml"},
      {"handler fails in an execute", "fail Execute 2\n", "-n Jansen",
       "recording handler: Execute failed on request\n", ""},
      // Refused before anything is written.
      {"search value too long", "", tooLongArguments.c_str(), tooLongMessage.c_str(), ""},
  };
  for (const Case& c : kCases) {
    ScratchDir dir;
    std::string spec = handler_testing::RecordingSpec(dir, std::string(c.script) + kScript);
    ProgramResult result = RunZoekbaak(std::string(c.arguments) + " -I " + ShellQuote(spec));
    EXPECT_EQ(result.exitStatus, 1) << c.label;
    EXPECT_EQ(result.err, c.message) << c.label;
    if (c.outputStart[0] == '\0') {
      EXPECT_EQ(result.out, "") << c.label;
    } else {
      EXPECT_EQ(result.out.compare(0, std::strlen(c.outputStart), c.outputStart), 0)
          << c.label << ": " << result.out;
    }
    EXPECT_EQ(result.out.find("</Zoekbaak>"), std::string::npos) << c.label;
    std::vector<std::string> log = ReadLines(dir.File("log.txt"));
    ASSERT_FALSE(log.empty()) << c.label;
    EXPECT_EQ(log.back(), "Release") << c.label;
    EXPECT_FALSE(Contains(log, "Finish")) << c.label;
    for (const std::string& line : log) {
      EXPECT_EQ(line.find("VIOLATION"), std::string::npos) << c.label << ": " << line;
    }
  }
}

// A handler whose Finish raises still gets its Release, and the document
// foot, which follows Finish, is not written.
TEST(HandlerRun, FinishThatFailsIsStillFollowedByRelease) {
  ScratchDir dir;
  std::string spec = handler_testing::RecordingSpec(dir, std::string("fail Finish\n") + kScript);
  ProgramResult result = RunZoekbaak("-,X -n Jansen -I " + ShellQuote(spec));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "recording handler: Finish failed on request\n");
  EXPECT_NE(result.out.find("<Surname>Jansen</Surname>"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("</Zoekbaak>"), std::string::npos) << result.out;
  std::vector<std::string> log = ReadLines(dir.File("log.txt"));
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(Contains(log, "Finish"));
  EXPECT_EQ(log.back(), "Release");
}

TEST(HandlerRun, NoHandlerFromTheEntryPointReadsTheTextFiles) {
  ScratchDir dir;
  std::string spec = handler_testing::RecordingSpec(dir, "none\n");
  ProgramResult plain = RunZoekbaak("-n Jansen -i");
  ProgramResult viaNone = RunZoekbaak("-n Jansen -i -I " + ShellQuote(spec));
  EXPECT_EQ(viaNone.exitStatus, 0) << viaNone.err;
  EXPECT_NE(plain.out, "");
  EXPECT_EQ(viaNone.out, plain.out);
  EXPECT_EQ(ReadLines(dir.File("log.txt")).size(), 1u);  // only CreateIOHandler
}

TEST(HandlerRun, LoadErrorsEndTheRunBeforeAnyOutput) {
  struct Case {
    const char* arguments;
    const char* messageStart;
  };
  const Case kCases[] = {
      {"-,X -I nonexistent", "Unable to load IO library ZBnonexistent.so: "},
      {"-,X -I noentry,x", "Can't locate entry point CreateIOHandler in library ZBnoentry.so: "},
      {"-,X -I failentry", "failentry handler: refusing to start\n"},
      {"-,X -I sqlite," ZB_SOURCE_DIR "/no/such.db",
       "SQLite error on " ZB_SOURCE_DIR "/no/such.db: unable to open database file\n"},
  };
  for (const Case& c : kCases) {
    ProgramResult result = RunZoekbaak(std::string(c.arguments) + " -n Jansen");
    EXPECT_EQ(result.exitStatus, 1) << c.arguments;
    EXPECT_EQ(result.out, "") << c.arguments;
    EXPECT_EQ(result.err.compare(0, std::strlen(c.messageStart), c.messageStart), 0)
        << c.arguments << ": " << result.err;
    // One line: the message and its newline.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
}

// A copy of the program in a folder of its own, with the library search
// path pointing elsewhere: the library beside the executable wins, a broken
// one there is reported as it is, and the loader's own search comes last.
TEST(HandlerRun, LooksBesideTheExecutableBeforeTheLoadersSearch) {
  ScratchDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.File("bin"));
  fs::create_directories(dir.File("lib"));
  const std::string binary = std::string(ZB_BINARY_DIR);
  fs::copy_file(binary + "/zoekbaak", dir.File("bin/zoekbaak"));
  fs::copy_file(binary + "/ZBnoentry.so", dir.File("bin/ZBpick.so"));
  fs::copy_file(binary + "/ZBfailentry.so", dir.File("lib/ZBpick.so"));
  fs::copy_file(binary + "/ZBfailentry.so", dir.File("lib/ZBelsewhere.so"));
  WriteFileBytes(dir.File("bin/ZBbroken.so"), "not a library");
  fs::copy_file(binary + "/ZBfailentry.so", dir.File("lib/ZBbroken.so"));

  struct Case {
    const char* handler;
    const char* messageStart;
  };
  const Case kCases[] = {
      {"pick", "Can't locate entry point CreateIOHandler in library ZBpick.so: "},
      {"elsewhere", "failentry handler: refusing to start\n"},
      {"broken", "Unable to load IO library ZBbroken.so: "},
  };
  for (const Case& c : kCases) {
    ProgramResult result =
        RunProgram("LD_LIBRARY_PATH=" + ShellQuote(dir.File("lib")) + " " +
                       ShellQuote(dir.File("bin/zoekbaak")) + " -n Jansen -I " + c.handler,
                   kFixture);
    EXPECT_EQ(result.exitStatus, 1) << c.handler;
    EXPECT_EQ(result.err.compare(0, std::strlen(c.messageStart), c.messageStart), 0)
        << c.handler << ": " << result.err;
  }
}

}  // namespace
