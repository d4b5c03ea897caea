/*
 * Tests CheckDirectory and the check subcommand on a small directory that is built afresh, then
 * edited byte by byte and checked. BuildSmall makes the directory, Replace changes one of its
 * files, and Check runs the checker and hands back the problem count with the report text. The
 * expected messages hold line numbers and byte offsets, so they depend on the exact content that
 * WriteSmallSource and BuildDirectory produce. The last two tests differ: one runs the program
 * itself for its exit status, the other checks a sample directory if the source tree has one.
 */
#include "zbtool/check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "zbtool/build.h"
#include "zbtool/test_support.h"

namespace {


// The outcome of one run: CheckDirectory's return value and the bytes it wrote to its report
// stream.
struct CheckResult {
  std::uint64_t problems;
  std::string report;
};

// Runs the checker on dir with room for 50 problem lines per file, and owns the report stream
// until it closes it.
CheckResult Check(const std::string& dir) {
  std::FILE* report = zbtest::TemporaryStream();
  CheckResult result;
  result.problems = CheckDirectory(dir, 0, report, 50);
  // C requires a repositioning call between writing a stream and reading it, and the read has to
  // begin at the first byte.
  std::rewind(report);
  // c is an int so that EOF stays apart from the byte 0xFF; a report can hold bytes above 0x7F,
  // such as the 0xFC in a surname key.
  for (int c; (c = std::fgetc(report)) != EOF;) result.report.push_back(static_cast<char>(c));
  std::fclose(report);
  return result;
}

// The small directory built from WriteSmallSource, as the tests start from:
//   town.txt:   10 Amsterdam, 20 Utrecht
//   street.txt: 3|10 Dam @24, 1|20 Dam @34, 5|20 Kerkstraat @44
//   subscriber.txt: 2 @161, 5 @214, 7 @263 (5 and 7 share 0201234567)
//   info.txt:   2/1 @47, 7/1 @67, 7/2 @89
void BuildSmall(const ScratchDir& scratch) {
  // src must exist before the source files are written into it, and they must be there before the
  // build reads them. The result goes to dir, beside src, so the tests edit built files and leave
  // the sources alone.
  std::filesystem::create_directories(scratch.File("src"));
  zbtest::WriteSmallSource(scratch.File("src"));
  BuildDirectory(scratch.File("src"), scratch.File("dir"), 0);
}

// Replaces the first occurrence of from, byte for byte. ASSERT_NE needs a function that returns
// void, and when from is absent it leaves only this function: the test is marked as failed, but
// the caller carries on with the unedited file.
void Replace(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = ReadFileBytes(path);
  std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  WriteFileBytes(path, text);
}

TEST(CheckDirectory, FindsEachKindOfFault) {
  struct Case {
    const char* file;
    std::string from;  // replaced in the file; empty: the file is removed
    // A std::string, so that a replacement can hold a zero byte: the case with a zero byte inside
    // Utrecht passes the length 7, since a plain C string would end after "Utr".
    std::string to;
    const char* problem;  // a line of the report
  };
  // Where an edit keeps the length of a table file, as 5 to 9 does, later records stay at the
  // offsets their index rows give. An Offset left empty reads as 0, where the header line stands
  // and no record, hence the message about offset 0.
  const Case kCases[] = {
      {"town.txt", "20\tUtrecht\r\n", "20\tUtrecht\n",
       "Invalid record structure: not correctly terminated (town.txt line 3)"},
      {"town.txt", "20\tUtrecht\r\n", "20\tUtrecht",
       "town.txt line 3: last line has no line end (it is not a record)"},
      {"town.txt", "20\tUtrecht", "20\tUtrecht\tNL", "Invalid record structure: too many fields (town.txt line 3)"},
      {"town.txt", "Utrecht", std::string(51, 'U'),
       "Field Town too long, found 51 max length 50 (town.txt line 3)"},
      {"town.txt", "Utrecht", std::string("Utr\0cht", 7), "Record contains a zero byte (town.txt line 3)"},
      {"town.txt", "20\t", "020\t",
       "Field TownId is not a number in canonical form: \"020\" (town.txt line 3)"},
      {"town.txt", "10\tAmsterdam", "30\tAmsterdam", "town.txt line 3: not sorted: TownId 20 after 30"},
      {"subscriber.txt", "\r\n5\t", "\r\n9\t",
       "subscriber.txt line 4: not sorted: SubscriberId 7 after 9"},
      {"info.txt", "7\t1\t", "7\t3\t",
       "info.txt line 4: not sorted: InfoId 2 after 3 within SubscriberId 7"},
      {"strname.idx", "Dam\t24\r\nDam\t34\r\n", "Dam\t34\r\nDam\t24\r\n",
       "strname.idx line 3: rows with key \"Dam\" are not in the order of street.txt"},
      {"strnum.idx", "1|20\t34\r\n3|10\t24\r\n", "3|10\t24\r\n1|20\t34\r\n",
       "strnum.idx line 3: not sorted: key \"1|20\" after \"3|10\""},
      {"subphone.idx", "0301111111\t161", "0301111111\t162",
       "subphone.idx line 4: offset 162 is not the start of a record"},
      {"subphone.idx", "0301111111\t161", "0301111111\t214",
       "subphone.idx line 4: offset 214 is the start of a record with key \"0201234567\", not "
       "\"0301111111\""},
      {"subphone.idx", "0301111111\t161", "0301111111\t9999",
       "subphone.idx line 4: offset 9999 is outside the records of the table file"},
      {"subphone.idx", "0301111111\t161", "0301111111\t",
       "subphone.idx line 4: offset 0 is outside the records of the table file"},
      {"subphone.idx", "0301111111\t161", "0301111111\t0161",
       "Field Offset is not a number in canonical form: \"0161\" (subphone.idx line 4)"},
      {"subphone.idx", "0301111111\t161\r\n", "",
       "subscriber.txt line 2: record with key \"0301111111\" has no row in subphone.idx"},
      {"infphone.idx", "0612345678\t89\r\n", "0612345678\t89\r\n0612345678\t89\r\n",
       "infphone.idx line 5: second row for the record at offset 89"},
      {"info.txt", "0201234568\t3", "0201234568\t8",
       "Field AreaCodeLen is 8, outside 0 to 7 (info.txt line 3)"},
      {"subscriber.txt", "\t3\t10\t3\t12\tA", "\t3\t10\t3\t-12\tA",
       "Field Housenumber is -12, outside 0 to 2147483647 (subscriber.txt line 3)"},
      {"subscriber.txt", "M\xFCller", "M\xC3\xBCller",
       "subscriber.txt line 3: Field Surname \"M\xC3\xBCller\" looks like UTF-8; the directory's "
       "texts are ISO-8859-1 (zbtool build --encoding utf-8 converts them)"},
      {"subscriber.txt", "0301111111", "030-1111111",
       "subscriber.txt line 2: Field Phone \"030-1111111\" holds a blank, \"-\", \"(\", \")\", "
       "\"/\" or \".\"; -t drops them, so no search by number finds it"},
      {"info.txt", "0612345678", "06 12345678",
       "info.txt line 4: Field Phone \"06 12345678\" holds a blank, \"-\", \"(\", \")\", \"/\" or "
       "\".\"; -t drops them, so no search by number finds it"},
      {"subscriber.txt", "0301111111", "+31301111111",
       "subscriber.txt line 2: Field Phone \"+31301111111\" holds characters other than digits"},
      {"infphone.idx", "", "", "infphone.idx: missing"},
      {"street.txt", "", "", "street.txt: missing"},
      // The surname index holds the Surname folded: the stored case is wrong there.
      {"subname.idx", "jansen\t263", "Jansen\t263",
       "subname.idx line 3: offset 263 is the start of a record with key \"jansen\", not "
       "\"Jansen\""},
      {"subname.idx", "berg\t161", "berg\t214",
       "subname.idx line 2: offset 214 is the start of a record with key \"m\xfcller\", not "
       "\"berg\""},
  };
  // A new directory for every case keeps the fault of one out of the report of the next.
  for (const Case& c : kCases) {
    ScratchDir scratch;
    BuildSmall(scratch);
    std::string path = scratch.File("dir/" + std::string(c.file));
    // find() would match an empty text at position 0, so an empty from is free to mark the cases
    // that remove the file.
    if (c.from.empty()) {
      std::filesystem::remove(path);
    } else {
      Replace(path, c.from, c.to);
    }
    CheckResult result = Check(scratch.File("dir"));
    // The exact count is left open because one edit can break several rules: the UTF-8 form of the
    // surname is one byte longer, which moves subscriber 7 from offset 263 to 264, away from its
    // index rows.
    EXPECT_GT(result.problems, 0u) << c.problem;
    // With the line feed added, the expected text must reach the end of its report line, so a
    // message that goes on with more words does not match.
    EXPECT_NE(result.report.find(std::string(c.problem) + "\n"), std::string::npos)
        << "expected: " << c.problem << "\nreport:\n" << result.report;
  }
}

TEST(CheckDirectory, PassesAValidDirectoryAndCountsItsRecords) {
  ScratchDir scratch;
  BuildSmall(scratch);
  CheckResult result = Check(scratch.File("dir"));
  EXPECT_EQ(result.problems, 0u) << result.report;
  // Comparing the whole report makes any extra line fail the test, not just a wrong summary.
  EXPECT_EQ(result.report, scratch.File("dir") +
                               ": valid directory: 3 subscribers, 3 info records, 3 streets, 2 "
                               "towns\n");
}

// A directory without the surname index is valid: the check notes it.
TEST(CheckDirectory, NotesAMissingSurnameIndexWithoutAProblem) {
  ScratchDir scratch;
  BuildSmall(scratch);
  std::filesystem::remove(scratch.File("dir/subname.idx"));
  CheckResult result = Check(scratch.File("dir"));
  EXPECT_EQ(result.problems, 0u) << result.report;
  EXPECT_EQ(result.report, "subname.idx: missing (optional: searches by Surname read all of "
                           "subscriber.txt)\n" +
                               scratch.File("dir") +
                               ": valid directory: 3 subscribers, 3 info records, 3 streets, 2 "
                               "towns\n");
}

// The same edit in street.txt would not pass: its header takes 24 bytes, so the record that
// strname.idx places at 24 would move to 0.
TEST(CheckDirectory, AcceptsFilesWithoutHeaderLines) {
  ScratchDir scratch;
  BuildSmall(scratch);
  // Without its header the town file's records move to the front; nothing
  // indexes them, so the directory stays valid.
  Replace(scratch.File("dir/town.txt"), "TownId\tTown\r\n", "");
  CheckResult result = Check(scratch.File("dir"));
  EXPECT_EQ(result.problems, 0u) << result.report;
}

TEST(CheckDirectory, LimitsTheProblemsShownPerFile) {
  ScratchDir scratch;
  BuildSmall(scratch);
  std::string many;
  // Each added line has one field where a town record needs two, so each is one structure fault.
  for (int i = 0; i < 10; ++i) many += "x\r\n";
  Replace(scratch.File("dir/town.txt"), "10\tAmsterdam\r\n", many + "10\tAmsterdam\r\n");
  std::FILE* report = zbtest::TemporaryStream();
  // The limit bounds the lines shown, not the count returned: all 10 faults are counted, 3 are
  // printed, and the closing line reports the other 7.
  EXPECT_EQ(CheckDirectory(scratch.File("dir"), 0, report, 3), 10u);
  std::rewind(report);
  std::string text;
  for (int c; (c = std::fgetc(report)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(report);
  EXPECT_NE(text.find("town.txt: 7 more problems not shown\n"), std::string::npos) << text;
}

TEST(CheckDirectory, ExitStatusTellsValidFromInvalid) {
  ScratchDir scratch;
  BuildSmall(scratch);
  ProgramResult valid = RunProgram(zbtest::Zbtool() + " check " + scratch.File("dir"));
  EXPECT_EQ(valid.exitStatus, 0) << valid.out << valid.err;
  // strname.idx is a required index; removing subname.idx instead would leave the directory valid
  // and the status 0.
  std::filesystem::remove(scratch.File("dir/strname.idx"));
  ProgramResult invalid =
      RunProgram(zbtest::Zbtool() + " check " + scratch.File("dir"));
  EXPECT_EQ(invalid.exitStatus, 1);
  // The problem lines are expected on the program's standard output, not on its error stream.
  EXPECT_NE(invalid.out.find("strname.idx: missing\n"), std::string::npos) << invalid.out;
}

TEST(CheckDirectory, PassesTheSampleDirectory) {
  std::string sample = std::string(ZB_SOURCE_DIR) + "/sample";
  // A tree without the sample is no failure: GTEST_SKIP returns from the test before the check
  // runs.
  if (!std::filesystem::exists(sample + "/subscriber.txt")) {
    GTEST_SKIP() << "no sample directory in this tree";
  }
  CheckResult result = Check(sample);
  EXPECT_EQ(result.problems, 0u) << result.report;
}

}  // namespace
