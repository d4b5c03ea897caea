// zbtool's command lines, GNU style: options before, between or after the
// operands, "--" to end them, -h, --help and "zbtool help COMMAND" for every
// command, and the usage errors in between.
#include "zbtool/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/fail.h"
#include "zbtool/build.h"
#include "zbtool/test_support.h"

namespace {

struct Case {
  const char* args;  // run in a folder holding src/ (tables), dir/ and one/
  int status;
  const char* out;  // in standard output; "": nothing at all
  const char* err;  // standard error begins with it; "": nothing at all
};

const Case kCases[] = {
    // Help, three ways, for each command.
    {"help build", 0, "usage: zbtool build [", ""},
    {"build -h", 0, "usage: zbtool build [", ""},
    {"build src -h", 0, "usage: zbtool build [", ""},
    {"help check", 0, "usage: zbtool check [", ""},
    {"check dir --help", 0, "usage: zbtool check [", ""},
    {"generate -h", 0, "usage: zbtool generate --subscribers", ""},
    {"help generate", 0, "usage: zbtool generate --subscribers", ""},
    {"help", 0, "usage: zbtool COMMAND", ""},
    {"help frobnicate", 1, "", "zbtool: unknown command \"frobnicate\"\n"},
    // Options after and between operands; "--" ends the options.
    {"check dir --max-problems 0", 0, "dir: valid directory: 3 subscribers", ""},
    {"check dir --max-problems=0 --quiet", 0, "dir: valid directory: 3 subscribers", ""},
    {"check --max 0 dir", 0, "dir: valid directory: 3 subscribers", ""},
    {"build src --quiet new1", 0, "/new1: town.txt 2 records", ""},
    {"build --quiet -- src -new2", 0, "/-new2: town.txt 2 records", ""},
    {"generate new3 --quiet --subs 3", 0, "/new3: town.txt 20 records", ""},
    {"check -- --max-problems", 1, "",
     "zbtool check: Unable to open --max-problems: No such file or directory\n"},
    // Usage errors, wherever they stand.
    {"check dir --bogus", 1, "", "zbtool check: unknown option --bogus (see \"zbtool check --help\")\n"},
    {"check dir -x", 1, "", "zbtool check: unknown option -x (see \"zbtool check --help\")\n"},
    {"check dir --max-problems", 1, "",
     "zbtool check: option needs a value --max-problems (see \"zbtool check --help\")\n"},
    {"check --quiet=yes dir", 1, "",
     "zbtool check: option takes no value --quiet=yes (see \"zbtool check --help\")\n"},
    {"check dir --max-problems x", 1, "",
     "zbtool check: not a number --max-problems x (see \"zbtool check --help\")\n"},
    {"generate --s 3 new4", 1, "",
     "zbtool generate: ambiguous option --s (see \"zbtool generate --help\")\n"},
    {"generate new4", 1, "",
     "zbtool generate: missing --subscribers (see \"zbtool generate --help\")\n"},
    {"check dir dir", 1, "",
     "zbtool check: unexpected argument dir (see \"zbtool check --help\")\n"},
    {"build src", 1, "", "zbtool build: missing DEST (see \"zbtool build --help\")\n"},
    {"build --encoding src new5", 1, "",
     "zbtool build: unknown encoding src (see \"zbtool build --help\")\n"},
    // A folder that cannot be opened is reported as itself.
    {"check nonexistent", 1, "",
     "zbtool check: Unable to open nonexistent: No such file or directory\n"},
    {"check src/town.txt", 1, "", "zbtool check: Unable to open src/town.txt: Not a directory\n"},
    // Counts in the words that go with them.
    {"check one", 1, "strname.idx: missing\none: 1 problem\n", ""},
    {"check one --max-problems 0", 1, "strname.idx: 1 more problem not shown\none: 1 problem\n", ""},
#ifdef ZB_HAVE_SQLITE
    {"help to-sqlite", 0, "usage: zbtool to-sqlite [", ""},
    {"to-sqlite dir --quiet new6.sqlite", 0,
     "wrote new6.sqlite: town 2 rows, street 3 rows, subscriber 3 rows, info 3 rows\n", ""},
#endif
#ifdef ZB_HAVE_POSTGRES
    {"to-postgres -h", 0, "usage: zbtool to-postgres [", ""},
    {"to-postgres dir", 1, "",
     "zbtool to-postgres: missing CONNINFO (see \"zbtool to-postgres --help\")\n"},
#endif
};

TEST(ZbtoolCommandLine, TakesOptionsAnywhereAndHelpForEachCommand) {
  ScratchDir scratch;
  std::filesystem::create_directories(scratch.File("src"));
  zbtest::WriteSmallSource(scratch.File("src"));
  BuildDirectory(scratch.File("src"), scratch.File("dir"), 0);
  BuildDirectory(scratch.File("src"), scratch.File("one"), 0);
  std::filesystem::remove(scratch.File("one/strname.idx"));
  for (const Case& c : kCases) {
    ProgramResult result = RunProgram(zbtest::Zbtool() + " " + c.args, scratch.Path());
    EXPECT_EQ(result.exitStatus, c.status) << c.args << ": " << result.err;
    if (*c.err == '\0') {
      EXPECT_EQ(result.err, "") << c.args;
    } else {
      EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << c.args << ": " << result.err;
    }
    if (*c.out == '\0') {
      EXPECT_EQ(result.out, "") << c.args;
    } else {
      EXPECT_NE(result.out.find(c.out), std::string::npos) << c.args << ": " << result.out;
    }
  }
}

// "zbtool help COMMAND" and "zbtool COMMAND -h" are "zbtool COMMAND --help".
TEST(ZbtoolCommandLine, HelpIsTheSameWhicheverWayItIsAsked) {
  for (const char* command : {"build", "check", "generate"}) {
    std::string help = RunProgram(zbtest::Zbtool() + " " + command + " --help").out;
    EXPECT_EQ(RunProgram(zbtest::Zbtool() + " help " + command).out, help) << command;
    EXPECT_EQ(RunProgram(zbtest::Zbtool() + " " + command + " -h").out, help) << command;
  }
}

}  // namespace
