/*
 * Tests building, generating and checking directories, partly by calling the functions and partly
 * by running the zbtool program. The direct tests compare output bytes with literals, with a
 * generated directory or with the shipped sample, and expect a failed build to leave the
 * destination as it was. The program tests go through RunProgram and look at the exit status,
 * standard output and standard error. Output goes to a ScratchDir made within the test, so no test
 * depends on files another one wrote.
 */
#include "zbtool/build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/fail.h"
#include "zbtool/check.h"
#include "zbtool/generate.h"
#include "zbtool/test_support.h"

namespace {


// Memory so small that every sort of more than a few hundred records
// spills to run files and merges them.
constexpr std::size_t kTinySortMemory = 0;

// Fixes the exact bytes of eight files built from the small source, then has CheckDirectory read
// the same directory and expects 0 from it.
TEST(BuildDirectory, WritesTheCanonicalSortedDirectoryWithItsIndexes) {
  ScratchDir scratch;
  std::filesystem::create_directories(scratch.File("src"));
  zbtest::WriteSmallSource(scratch.File("src"));
  BuildDirectory(scratch.File("src"), scratch.File("dest"), kTinySortMemory);

  struct Expected {
    const char* file;
    const char* bytes;
  };
  // Index offsets count bytes from the start of the table file. The subscriber.txt header takes
  // 161 bytes, its first record 53 and its second 49, so the records start at 161, 214 and 263;
  // the accented letter counts as one byte. In info.txt the header takes 47 bytes and the first
  // two records 20 and 22, giving 47, 67 and 89. The remark without a phone still gets an index
  // row, with nothing before the TAB, and that row sorts first.
  const Expected kFiles[] = {
      {"town.txt", "TownId\tTown\r\n10\tAmsterdam\r\n20\tUtrecht\r\n"},
      {"street.txt", "StreetId\tTownId\tStreet\r\n3\t10\tDam\r\n1\t20\tDam\r\n5\t20\tKerkstraat\r\n"},
      // Offsets: header 24 bytes, then records of 10, 10 and 17 bytes.
      {"strnum.idx", "Key\tOffset\r\n1|20\t34\r\n3|10\t24\r\n5|20\t44\r\n"},
      {"strname.idx", "Key\tOffset\r\nDam\t24\r\nDam\t34\r\nKerkstraat\t44\r\n"},
      {"subscriber.txt",
       "SubscriberId\tPhone\tAreaCodeLen\tTownId\tStreetId\tHousenumber\tHousenumberPostfix\t"
       "Postalcode\tSurname\tInitials\tPrefix\tCompany\tNumberType\tTownOverride\t"
       "StreetOverride\r\n"
       "2\t0301111111\t3\t20\t5\t\t\t3511AA\tBerg\tA.B.\tvan den\t\tt\t\t\r\n"
       "5\t0201234567\t3\t10\t3\t12\tA\t1012AB\tM\xFC" "ller\tK.\t\t\tt\t\t\r\n"
       "7\t0201234567\t3\t10\t3\t12\tA\t1012AB\tJansen\tJ.\t\t\tt\t\t\r\n"},
      // The shared number's rows stand in the order of the table file.
      {"subphone.idx", "Key\tOffset\r\n0201234567\t214\r\n0201234567\t263\r\n0301111111\t161\r\n"},
      {"info.txt",
       "SubscriberId\tInfoId\tPhone\tAreaCodeLen\tRemarks\r\n2\t1\t\t\tna 18.00 uur\r\n"
       "7\t1\t0201234568\t3\tfax\r\n7\t2\t0612345678\t2\tmobiele telefoon\r\n"},
      {"infphone.idx", "Key\tOffset\r\n\t47\r\n0201234568\t67\r\n0612345678\t89\r\n"},
  };
  for (const Expected& expected : kFiles) {
    EXPECT_EQ(ReadFileBytes(scratch.File("dest/" + std::string(expected.file))), expected.bytes)
        << expected.file;
  }
  std::FILE* report = zbtest::TemporaryStream();
  EXPECT_EQ(CheckDirectory(scratch.File("dest"), kTinySortMemory, report, 50), 0u);
  std::fclose(report);
}

// Turns a generated table file into a source file: header stripped (or not),
// records shuffled, line ends CR LF or LF.
void MakeSource(const std::string& from, const std::string& to, bool keepHeader, bool bareLf,
                std::uint32_t seed) {
  // The split leaves the CR on each line, so adding "\n" below gives CR LF, and popping the CR
  // first gives a bare LF.
  std::vector<std::string> lines = zbtest::SplitLines(ReadFileBytes(from));
  std::string header = lines.front();
  // The header is taken out before the shuffle and, if wanted, put back in front, because the
  // build accepts a header on the first line only.
  lines.erase(lines.begin());
  std::mt19937 random(seed);
  std::shuffle(lines.begin(), lines.end(), random);
  if (keepHeader) lines.insert(lines.begin(), header);
  std::string text;
  for (std::string& line : lines) {
    if (bareLf && !line.empty() && line.back() == '\r') line.pop_back();
    text += line + "\n";
  }
  WriteFileBytes(to, text);
}

// Building from shuffled records must give back the generated files, so the order of the source
// may not show in the result. With this sort memory, the 3000 subscribers also pass through run
// files and merging.
TEST(BuildDirectory, RebuildsAShuffledGeneratedDirectoryByteForByte) {
  ScratchDir scratch;
  GenerateDirectory(3000, 11, scratch.File("gen"), kTinySortMemory);
  std::filesystem::create_directories(scratch.File("src"));
  struct Source {
    const char* file;
    bool keepHeader;
    bool bareLf;
  };
  // Mixes the accepted forms: no header with LF, no header with CR LF, and a header with LF. The
  // files are shuffled with seeds 1 to 4 in this order.
  const Source kSources[] = {{"subscriber.txt", false, true},
                             {"info.txt", false, false},
                             {"street.txt", true, true},
                             {"town.txt", false, false}};
  std::uint32_t seed = 1;
  for (const Source& source : kSources) {
    MakeSource(scratch.File("gen/" + std::string(source.file)),
               scratch.File("src/" + std::string(source.file)), source.keepHeader, source.bareLf,
               seed++);
  }
  BuildDirectory(scratch.File("src"), scratch.File("built"), kTinySortMemory);
  for (const char* file : zbtest::kDirectoryFiles) {
    std::string generated = ReadFileBytes(scratch.File("gen/" + std::string(file)));
    // Two empty files would compare equal, so the size is checked first. Using EXPECT_TRUE on the
    // comparison keeps a mismatch from printing both files.
    EXPECT_GT(generated.size(), 0u) << file;
    EXPECT_TRUE(generated == ReadFileBytes(scratch.File("built/" + std::string(file)))) << file;
  }
  std::FILE* report = zbtest::TemporaryStream();
  EXPECT_EQ(CheckDirectory(scratch.File("built"), kTinySortMemory, report, 50), 0u);
  std::fclose(report);
}

// Each case spoils one source file after a good build. The second build must then fail with the
// exact message, file and line, while the first build's town.txt and an unrelated README survive.
TEST(BuildDirectory, RefusesInputThatCannotBeMadeValidAndLeavesDestAlone) {
  struct Case {
    const char* file;
    std::string bytes;
    int line;
    const char* message;  // before " (FILE line N)"
  };
  // Several limits are tried just past their edge: 6 digits where TownId allows 5, 121 characters
  // where Remarks allows 120, and 8 where AreaCodeLen ends at 7. An empty line counts as a record
  // with too few fields, and a space before a number is not trimmed. The zero-byte case passes its
  // length, 6, because a string made from the bare literal would stop after "1\tA".
  const Case kCases[] = {
      {"town.txt", "1\tA\n2\tB\tC\n", 2, "Invalid record structure: too many fields"},
      {"town.txt", "1\tA\n\n", 2, "Invalid record structure: not enough fields"},
      {"street.txt", "1\t20\n", 1, "Invalid record structure: not enough fields"},
      {"town.txt", "1x\tA\n", 1, "Field TownId is not a number: \"1x\""},
      {"town.txt", " 1\tA\n", 1, "Field TownId is not a number: \" 1\""},
      {"town.txt", "123456\tA\n", 1, "Field TownId too long, found 6 max length 5"},
      {"info.txt", "1\t1\t\t\t" + std::string(121, 'x') + "\n", 1,
       "Field Remarks too long, found 121 max length 120"},
      {"town.txt", std::string("1\tA\0B\n", 6), 1, "Record contains a zero byte"},
      // What a listing cannot show: more area-code digits than it prints, a
      // negative house number.
      {"info.txt", "7\t1\t0201234568\t8\tfax\n", 1, "Field AreaCodeLen is 8, outside 0 to 7"},
      {"subscriber.txt", "2\t0301111111\t3\t20\t5\t-50\t\t3511AA\tBerg\tA.\t\t\tt\t\t\n", 1,
       "Field Housenumber is -50, outside 0 to 2147483647"},
  };
  for (const Case& c : kCases) {
    // A fresh folder for each case, so a file spoiled by one case is not read by the next.
    ScratchDir scratch;
    std::filesystem::create_directories(scratch.File("src"));
    zbtest::WriteSmallSource(scratch.File("src"));
    BuildDirectory(scratch.File("src"), scratch.File("dest"), kTinySortMemory);
    WriteFileBytes(scratch.File("dest/README"), "kept");
    std::string townBefore = ReadFileBytes(scratch.File("dest/town.txt"));
    WriteFileBytes(scratch.File("src/" + std::string(c.file)), c.bytes);
    try {
      BuildDirectory(scratch.File("src"), scratch.File("dest"), kTinySortMemory);
      // Reached only if the build raised nothing; without this line, accepted input could pass
      // unnoticed.
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const FatalError& error) {
      EXPECT_EQ(std::string(error.Text()), std::string(c.message) + " (" +
                                               scratch.File("src/" + std::string(c.file)) +
                                               " line " + std::to_string(c.line) + ")");
    }
    EXPECT_EQ(ReadFileBytes(scratch.File("dest/town.txt")), townBefore) << c.message;
    EXPECT_EQ(ReadFileBytes(scratch.File("dest/README")), "kept");
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.File("dest"))) {
      (void)entry;
      ++entries;
    }
    // Four tables, five index files and README make 10. A work file left in dest would raise the
    // count.
    EXPECT_EQ(entries, 10u) << "left something behind for " << c.message;
  }
}

// BuildDirectory takes info.txt last, so the other three tables have already been staged when the
// missing file stops it. None of that work may appear as dest.
TEST(BuildDirectory, RemovesADestItCreatedWhenItFails) {
  ScratchDir scratch;
  std::filesystem::create_directories(scratch.File("src"));
  zbtest::WriteSmallSource(scratch.File("src"));
  std::filesystem::remove(scratch.File("src/info.txt"));
  EXPECT_THROW(BuildDirectory(scratch.File("src"), scratch.File("dest"), kTinySortMemory), FatalError);
  EXPECT_FALSE(std::filesystem::exists(scratch.File("dest")));
}

// The result replaces its own sources. This works because BuildDirectory reads all four tables
// before it commits.
TEST(BuildDirectory, BuildsInPlaceWhenSourceIsDest) {
  ScratchDir scratch;
  zbtest::WriteSmallSource(scratch.Path());
  BuildDirectory(scratch.Path(), scratch.Path(), kTinySortMemory);
  EXPECT_EQ(ReadFileBytes(scratch.File("town.txt")), "TownId\tTown\r\n10\tAmsterdam\r\n20\tUtrecht\r\n");
  EXPECT_TRUE(std::filesystem::exists(scratch.File("strname.idx")));
  EXPECT_FALSE(std::filesystem::exists(scratch.File(".zbtool-staging")));
}

TEST(ZbtoolCommandLine, ReportsUsageErrorsAndHelp) {
  struct Case {
    const char* args;
    int status;
    const char* expectedErr;  // contained in standard error
    const char* expectedOut;  // contained in standard output
  };
  // Errors go to standard error with status 1, while help that was asked for goes to standard
  // output with status 0. In the row with both folders under /nonexistent, the message names the
  // destination, because BuildDirectory makes its StagingArea before it opens a source.
  const Case kCases[] = {
      {"", 1, "usage: zbtool COMMAND", ""},
      {"--help", 0, "", "usage: zbtool COMMAND"},
      {"frobnicate", 1, "unknown command \"frobnicate\"", ""},
      {"build", 1, "zbtool build: missing SRC", ""},
      {"build a", 1, "zbtool build: missing DEST", ""},
      {"build a b c", 1, "zbtool build: unexpected argument c", ""},
      {"build --bogus a b", 1, "zbtool build: unknown option --bogus", ""},
      {"build --sort-memory x a b", 1, "not a number --sort-memory x", ""},
      {"build --help", 0, "", "usage: zbtool build"},
      {"build --encoding koi8-r a b", 1, "unknown encoding koi8-r", ""},
      {"--version", 0, "", "zbtool 0.1\n"},
      {"build /nonexistent/src /nonexistent/dest", 1, "Unable to create /nonexistent/dest", ""},
      {"generate x", 1, "missing --subscribers", ""},
      {"generate --subscribers 0 x", 1, "must be from 1 to 9999999", ""},
      {"generate --help", 0, "", "usage: zbtool generate"},
      {"check", 1, "zbtool check: missing DIR", ""},
      {"check --help", 0, "", "usage: zbtool check"},
  };
  for (const Case& c : kCases) {
    ProgramResult result = RunProgram(zbtest::Zbtool() + " " + c.args);
    EXPECT_EQ(result.exitStatus, c.status) << c.args;
    EXPECT_NE(result.err.find(c.expectedErr), std::string::npos) << c.args << ": " << result.err;
    EXPECT_NE(result.out.find(c.expectedOut), std::string::npos) << c.args << ": " << result.out;
  }
}

// Equal counts and seeds must give equal bytes in the listed files. Changing the seed from 3 to 4
// is only required to change subscriber.txt.
TEST(GenerateDirectory, IsDeterministicAndSeedDependent) {
  ScratchDir scratch;
  GenerateDirectory(500, 3, scratch.File("a"), kTinySortMemory);
  GenerateDirectory(500, 3, scratch.File("b"), kTinySortMemory);
  GenerateDirectory(500, 4, scratch.File("c"), kTinySortMemory);
  for (const char* file : zbtest::kDirectoryFiles) {
    std::string a = ReadFileBytes(scratch.File("a/" + std::string(file)));
    EXPECT_TRUE(a == ReadFileBytes(scratch.File("b/" + std::string(file)))) << file;
  }
  EXPECT_NE(ReadFileBytes(scratch.File("a/subscriber.txt")), ReadFileBytes(scratch.File("c/subscriber.txt")));
}


// The shipped sample directory is made by the fixture script; rebuilding its
// tables with the tool must give the same bytes, so the two writers agree.
TEST(BuildDirectory, RebuildsTheShippedSampleByteForByte) {
  const std::string sample = std::string(ZB_SOURCE_DIR) + "/sample";
  ScratchDir scratch;
  std::filesystem::create_directories(scratch.File("src"));
  // Only the tables are copied, so the index files found in dest must have been derived from them
  // by the build.
  const char* const kTables[] = {"subscriber.txt", "info.txt", "street.txt", "town.txt"};
  for (const char* table : kTables) {
    std::filesystem::copy_file(sample + "/" + table, scratch.File("src/" + std::string(table)));
  }
  BuildDirectory(scratch.File("src"), scratch.File("dest"), kTinySortMemory);
  const char* const kFiles[] = {"subscriber.txt", "info.txt",    "street.txt",  "town.txt",
                                "subphone.idx",   "infphone.idx", "strnum.idx", "strname.idx",
                                "subname.idx"};
  for (const char* file : kFiles) {
    std::string shipped = ReadFileBytes(sample + "/" + file);
    EXPECT_FALSE(shipped.empty()) << file;
    EXPECT_EQ(ReadFileBytes(scratch.File("dest/" + std::string(file))), shipped) << file;
  }
}

}  // namespace

namespace {

// The small source with its one accented surname written in UTF-8.
void WriteUtf8Source(const std::string& dir) {
  std::filesystem::create_directories(dir);
  zbtest::WriteSmallSource(dir);
  std::string subscribers = ReadFileBytes(dir + "/subscriber.txt");
  // Replaces the byte FC by C3 BC, the UTF-8 form of U+00FC, which makes the file one byte longer.
  // The small source must contain this surname: otherwise find gives npos, and replace throws
  // std::out_of_range.
  subscribers.replace(subscribers.find("M\xFC"), 2, "M\xC3\xBC");
  WriteFileBytes(dir + "/subscriber.txt", subscribers);
}

}  // namespace

// UTF-8 tables: converted with --encoding utf-8, to the same bytes as the
// ISO-8859-1 tables give; warned about without it; refused when they are
// not UTF-8 or hold what ISO-8859-1 lacks.
TEST(BuildDirectory, SourceEncodings) {
  ScratchDir scratch;
  std::filesystem::create_directories(scratch.File("iso"));
  zbtest::WriteSmallSource(scratch.File("iso"));
  WriteUtf8Source(scratch.File("utf8"));
  // Makes the directory that the successful cases are compared with. The status check is an ASSERT
  // because those comparisons mean nothing if this build failed.
  ProgramResult reference =
      RunProgram(zbtest::Zbtool() + " build " + ShellQuote(scratch.File("iso")) + " " +
                 ShellQuote(scratch.File("from-iso")));
  ASSERT_EQ(reference.exitStatus, 0) << reference.err;
  EXPECT_EQ(reference.err, "");

  struct Case {
    const char* label;
    const char* source;
    const char* encoding;    // empty: no option
    std::string replaceFrom;  // in the UTF-8 subscriber.txt; empty: none
    std::string replaceTo;
    int status;
    std::string err;  // contained in standard error; empty: none at all
  };
  const Case kCases[] = {
      {"utf-8 converted", "utf8", "--encoding utf-8", "", "", 0, ""},
      {"utf8 alias", "utf8", "--encoding=utf8", "", "", 0, ""},
      {"iso tables as iso", "iso", "--encoding iso-8859-1", "", "", 0, ""},
      {"utf-8 read as iso", "utf8", "", "", "", 0,
       "zbtool build: warning: " + scratch.File("utf8") +
           "/subscriber.txt: 1 line looks like UTF-8 (the first is line 3); the directory's "
           "texts are ISO-8859-1: for UTF-8 tables use --encoding utf-8\n"},
      {"beyond iso-8859-1", "utf8", "--encoding utf-8", "Berg", "B\xC5\x93rg", 1,
       "zbtool build: Character U+0153 is not in ISO-8859-1 (" + scratch.File("utf8") +
           "/subscriber.txt line 2)\n"},
      {"not utf-8", "utf8", "--encoding utf-8", "Berg", "B\xE9rg", 1,
       "zbtool build: Not UTF-8 (" + scratch.File("utf8") +
           "/subscriber.txt line 2); an ISO-8859-1 table builds with --encoding iso-8859-1\n"},
  };
  for (const Case& c : kCases) {
    // Written afresh for each case, because the replacement made for one case would otherwise stay
    // in the file for the next.
    WriteUtf8Source(scratch.File("utf8"));
    if (!c.replaceFrom.empty()) {
      std::string path = scratch.File("utf8/subscriber.txt");
      std::string text = ReadFileBytes(path);
      text.replace(text.find(c.replaceFrom), c.replaceFrom.size(), c.replaceTo);
      WriteFileBytes(path, text);
    }
    std::string dest = scratch.File(std::string("out-") + c.source);
    // Cases with the same source share a dest name. Removing the folder first means that, after a
    // failing case, its absence shows that the run created nothing.
    std::filesystem::remove_all(dest);
    ProgramResult result = RunProgram(zbtest::Zbtool() + " build " + c.encoding + " " +
                                      ShellQuote(scratch.File(c.source)) + " " + ShellQuote(dest));
    EXPECT_EQ(result.exitStatus, c.status) << c.label << ": " << result.err;
    EXPECT_EQ(result.err, c.err) << c.label;
    if (c.status != 0) {
      EXPECT_FALSE(std::filesystem::exists(dest)) << c.label;
      continue;
    }
    // Only successful cases get this far, so an expected text on standard error is the warning
    // here.
    bool warned = !c.err.empty();
    for (const char* file : zbtest::kDirectoryFiles) {
      // With two bytes for the accented letter, that surname's record takes 50 bytes instead of
      // 49, and the record after it starts at 264 instead of 263. This is why subphone.idx differs
      // along with subscriber.txt, while the town, street and info files stay the same.
      bool same = ReadFileBytes(dest + "/" + file) == ReadFileBytes(scratch.File("from-iso/") + file);
      // Read as ISO-8859-1, the UTF-8 surname keeps its two bytes.
      bool expectSame = !warned || (std::string(file) != "subscriber.txt" &&
                                    std::string(file) != "subphone.idx" &&
                                    std::string(file) != "subname.idx");
      EXPECT_EQ(same, expectSame) << c.label << ": " << file;
    }
  }
}

// build and generate end with one line of what they wrote.
TEST(BuildDirectory, SummaryLineNamesWhatWasWritten) {
  ScratchDir scratch;
  std::filesystem::create_directories(scratch.File("src"));
  zbtest::WriteSmallSource(scratch.File("src"));
  // The scratch path is resolved first, so the expected line holds whether the tool prints the
  // path as given or resolved. weakly_canonical accepts paths that do not exist.
  std::string dest = std::filesystem::weakly_canonical(scratch.Path()).string() + "/dir";
  ProgramResult built = RunProgram(zbtest::Zbtool() + " build " +
                                   ShellQuote(scratch.File("src")) + " " + ShellQuote(dest));
  ASSERT_EQ(built.exitStatus, 0) << built.err;
  // The summary follows the build order of BuildDirectory: town, street, subscriber, info, with
  // each table's index files right after it.
  EXPECT_EQ(built.out, "wrote " + dest +
                           ": town.txt 2 records, street.txt 3 records, strnum.idx 3 rows, "
                           "strname.idx 3 rows, subscriber.txt 3 records, subphone.idx 3 rows, "
                           "subname.idx 3 rows, info.txt 3 records, infphone.idx 3 rows\n");
  // Generates over the directory just built, so dest already exists and holds files at this point.
  ProgramResult generated = RunProgram(zbtest::Zbtool() + " generate --subscribers 20 --seed 1 " +
                                       ShellQuote(dest));
  ASSERT_EQ(generated.exitStatus, 0) << generated.err;
  // rfind with start position 0 can match only at the beginning, so this tests how the line starts
  // without searching the rest.
  EXPECT_EQ(generated.out.rfind("wrote " + dest + ": town.txt ", 0), 0u) << generated.out;
  EXPECT_NE(generated.out.find(", subscriber.txt 20 records, "), std::string::npos)
      << generated.out;
  ProgramResult one = RunProgram(zbtest::Zbtool() + " generate --subscribers 1 --seed 1 " +
                                 ShellQuote(dest));
  ASSERT_EQ(one.exitStatus, 0) << one.err;
  // A count of one must read "1 record" and "1 row", in the singular.
  EXPECT_NE(one.out.find(", subscriber.txt 1 record, subphone.idx 1 row"), std::string::npos)
      << one.out;
}

// SIGINT or SIGTERM during a run: the staging folder goes, the destination
// stays as it was, and the run ends by the signal.
TEST(BuildDirectory, AnInterruptedRunRemovesItsStagingFolder) {
  for (const char* signal : {"INT", "TERM"}) {
    ScratchDir scratch;
    // Starts a generate run in the background that is large enough to be still busy when the
    // signal comes. The loop looks for the staging folder every 0.05 seconds, at most 400 times,
    // so about 20 seconds. The signal is sent 0.2 seconds after that, and the shell prints the
    // status it gets from wait. If the folder never shows up, the signal is sent all the same.
    std::string script =
        "cd " + ShellQuote(scratch.Path()) + " && mkdir dest && echo keep > dest/own.txt && (" +
        zbtest::Zbtool() +
        " generate --subscribers 9999999 --seed 1 --sort-memory 1 dest >/dev/null 2>err.txt & "
        "pid=$!; i=0; while [ $i -lt 400 ] && ! ls -a | grep -q zbtool-new; do sleep 0.05; "
        "i=$((i+1)); done; sleep 0.2; kill -" + signal + " $pid; wait $pid; echo status=$?)";
    ProgramResult result = RunProgram(script);
    // A shell reports death by a signal as 128 plus its number: 130 for INT and 143 for TERM. A
    // shell without job control starts background commands with SIGINT ignored, so the INT case
    // passes only if the program sets its own handling of that signal.
    int expectedStatus = 128 + (std::string(signal) == "INT" ? 2 : 15);
    EXPECT_EQ(result.out, "status=" + std::to_string(expectedStatus) + "\n") << signal << result.err;
    EXPECT_EQ(ReadFileBytes(scratch.File("err.txt")), "zbtool generate: Interrupted\n") << signal;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path())) {
      left.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no fixed order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    // The script itself made dest and err.txt; a staging folder left behind would be a third name.
    EXPECT_EQ(left, (std::vector<std::string>{"dest", "err.txt"})) << signal;
    EXPECT_EQ(ReadFileBytes(scratch.File("dest/own.txt")), "keep\n") << signal;
    EXPECT_FALSE(std::filesystem::exists(scratch.File("dest/subscriber.txt"))) << signal;
  }
}
