// End-to-end runs of the real zoekbaak binary: bytes on both streams, files
// written, exit status.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const char kVersion[] = "ZoekbaakVersie=0.1\n";
const char kWarranty[] = "Voor garantie kunt U zich vervoegen bij de bouvier op de binnenplaats\n";

std::string HelpText() { return ReadFileBytes(ZB_SOURCE_DIR "/cli/testdata/help.txt"); }

// Runs zoekbaak with the given arguments, each passed as one word.
ProgramResult Zoekbaak(const std::vector<std::string>& args, const std::string& workDir = "") {
  std::string command = "LC_ALL=C " + ShellQuote(ZB_BINARY_DIR "/zoekbaak");
  for (const std::string& a : args) command += " " + ShellQuote(a);
  return RunProgram(command, workDir);
}

std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "]";
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text does not end with a newline";
  return lines;
}

TEST(Program, HelpText) {
  const std::string help = HelpText();
  ASSERT_FALSE(help.empty()) << "reference help text missing";
  for (const char* option : {"-h", "/h", "-hx"}) {
    ProgramResult r = Zoekbaak({option});
    EXPECT_EQ(r.exitStatus, 0) << option;
    EXPECT_EQ(r.out, help) << option;
    EXPECT_EQ(r.err, "") << option;
  }
}

// Shape of the help, independent of the reference file: 26 lines, rule lines
// of 16 + 1 + 61 (once 62) characters, grave-accent quotes.
TEST(Program, HelpTextShape) {
  std::vector<std::string> lines = Lines(Zoekbaak({"-h"}).out);
  ASSERT_EQ(lines.size(), 26u);
  const std::string rule61 = std::string(16, '-') + " " + std::string(61, '-');
  const std::string rule62 = std::string(16, '-') + " " + std::string(62, '-');
  EXPECT_EQ(lines[1], rule61);
  EXPECT_EQ(lines[14], rule62);
  EXPECT_EQ(lines[24], rule61);
  EXPECT_EQ(lines[0], "    optie           betekenis");
  EXPECT_EQ(lines[25], " -G              Garantievoorwaarden");
  EXPECT_NE(lines[12].find("`info'"), std::string::npos);
  EXPECT_EQ(lines[16], " -`n'            zoek naar niet meer dan `n' hits");
  EXPECT_NE(lines[17].find("`tijd'"), std::string::npos);
  EXPECT_NE(lines[19].find("`file'"), std::string::npos);
}

TEST(Program, InformationTexts) {
  const std::string help = HelpText();
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case kCases[] = {
      {{"-S"}, "", kVersion},
      {{"-G"}, kWarranty, ""},
      {{"-S", "-G", "-h"}, std::string(kWarranty) + help, kVersion},
      {{"-h", "-G", "-S"}, std::string(kWarranty) + help, kVersion},  // fixed order
      {{"-G", "-S"}, kWarranty, kVersion},
      // None of them searches, whatever else is asked for.
      {{"-S", "-n", "Jansen"}, "", kVersion},
      {{"-G", "-t", "0201234567", "-,X"}, kWarranty, ""},
      {{"-h", "-n", "Jansen", "-i", "-5"}, help, ""},
  };
  for (const Case& c : kCases) {
    ProgramResult r = Zoekbaak(c.args);
    EXPECT_EQ(r.exitStatus, 0) << Joined(c.args);
    EXPECT_EQ(r.out, c.out) << Joined(c.args);
    EXPECT_EQ(r.err, c.err) << Joined(c.args);
  }
}

// One line on standard error, nothing on standard output, status 1; and a bad
// argument anywhere suppresses every information text.
TEST(Program, RejectedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case kCases[] = {
      {{"Jansen"}, "Ongeldige optie Jansen"},
      {{"-H"}, "Ongeldige optie -H"},
      {{"-h", "12"}, "Ongeldige optie 12"},
      {{"-S", "-G", "-h", "-x"}, "Ongeldige optie -x"},
      {{"-0"}, "Ongeldig aantal 0"},
      {{"-5x"}, "Ongeldig aantal 5x"},
      {{"-5 "}, "Ongeldig aantal 5 "},
      {{"-n", "-x"}, "de `-n' optie heeft een argument nodig"},
      {{"/t"}, "de `/t' optie heeft een argument nodig"},
      {{"-a", "Latin1"}, "Onbekende uitvoer set latin1"},
      {{"-e", "abc"}, "Foute tijd ingegeven"},
      {{"-a", "437", "-,X"}, "Ongeldige uitvoer set cp437 voor XML uitvoer"},
      {{"-,X", "-a", "850", "-S"}, "Ongeldige uitvoer set cp850 voor XML uitvoer"},
      {{"-o", "/no/such/dir/x.txt"}, "Kan /no/such/dir/x.txt niet openen: No such file or directory"},
      {{"-%d%s"}, "Ongeldige optie -%d%s"},
  };
  for (const Case& c : kCases) {
    // In the directory's folder, so that a search gets as far as its -o file.
    ProgramResult r = Zoekbaak(c.args, ZB_SOURCE_DIR "/tests/fixtures/basic");
    EXPECT_EQ(r.exitStatus, 1) << Joined(c.args);
    EXPECT_EQ(r.out, "") << Joined(c.args);
    EXPECT_EQ(r.err, c.message + "\n") << Joined(c.args);
  }
}

TEST(Program, HugeArgumentsAreCut) {
  const std::string huge = "-x" + std::string(100000, 'y');
  ProgramResult r = Zoekbaak({huge});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ("Ongeldige optie " + huge).substr(0, 1024) + "\n");

  // A file name so long that the message is cut: no system text follows.
  const std::string name = "/tmp/" + std::string(100000, 'f');
  r = Zoekbaak({"-o", name}, ZB_SOURCE_DIR "/tests/fixtures/basic");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, ("Kan " + name).substr(0, 1024) + "\n");
}

class ProgramFilesTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
};

TEST_F(ProgramFilesTest, MessageGoesToDiagnosticsFile) {
  const std::string diag = dir_.File("diag.txt");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case kCases[] = {
      {{"-O", diag, "-x"}, "Ongeldige optie -x"},
      {{"-O" + diag, "-n"}, "de `-n' optie heeft een argument nodig"},
      {{"-O", diag, "-o", dir_.File("none/x")},
       "Kan " + dir_.File("none/x") + " niet openen: No such file or directory"},
      {{"-O", diag, "-a", "850", "-,X"}, "Ongeldige uitvoer set cp850 voor XML uitvoer"},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove(diag);
    ProgramResult r = Zoekbaak(c.args, ZB_SOURCE_DIR "/tests/fixtures/basic");
    EXPECT_EQ(r.exitStatus, 1) << Joined(c.args);
    EXPECT_EQ(r.out, "") << Joined(c.args);
    EXPECT_EQ(r.err, "") << Joined(c.args);
    EXPECT_EQ(ReadFileBytes(diag), c.message + "\n") << Joined(c.args);
  }
}

TEST_F(ProgramFilesTest, DiagnosticsFileOnlyFromWhereItIsNamed) {
  const std::string diag = dir_.File("diag.txt");
  ProgramResult r = Zoekbaak({"-x", "-O", diag});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "Ongeldige optie -x\n");
  EXPECT_FALSE(std::filesystem::exists(diag));

  // The second -O takes over; the first is never opened.
  const std::string first = dir_.File("first.txt");
  ASSERT_TRUE(WriteFileBytes(first, "old"));
  r = Zoekbaak({"-O", first, "-O", diag, "-0"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFileBytes(first), "old");
  EXPECT_EQ(ReadFileBytes(diag), "Ongeldig aantal 0\n");
}

TEST_F(ProgramFilesTest, VersionFollowsDiagnosticsHelpStaysOnStandardOutput) {
  const std::string diag = dir_.File("diag.txt");
  const std::string out = dir_.File("out.txt");
  ProgramResult r = Zoekbaak({"-S", "-G", "-h", "-O", diag, "-o", out});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string(kWarranty) + HelpText());
  EXPECT_EQ(ReadFileBytes(diag), kVersion);
  EXPECT_FALSE(std::filesystem::exists(out)) << "a run that does not search opens no -o file";
}

const char kBasic[] = ZB_SOURCE_DIR "/tests/fixtures/basic";
const char kMalformed[] = ZB_SOURCE_DIR "/tests/fixtures/malformed";

// Output that cannot be written: one error line and status 1, never a quiet
// success.
TEST(ProgramWriteErrors, UnwritableOutputIsAnError) {
  const std::string binary = "LC_ALL=C " + ShellQuote(ZB_BINARY_DIR "/zoekbaak");
  struct Case {
    std::string command;
    std::string message;
  };
  const Case kCases[] = {
      {binary + " -n Jansen > /dev/full",
       "Error writing to standard output: No space left on device\n"},
      {binary + " -,X -i -o /dev/full", "Error writing to /dev/full: No space left on device\n"},
      {binary + " -n Jansen >&-", "Error writing to standard output: Bad file descriptor\n"},
      {binary + " -h > /dev/full", "Error writing to standard output: No space left on device\n"},
  };
  for (const Case& c : kCases) {
    ProgramResult r = RunProgram(c.command, kBasic);
    EXPECT_EQ(r.exitStatus, 1) << c.command;
    EXPECT_EQ(r.err, c.message) << c.command;
  }
}

// With standard error closed, the -o file does not take its place: the
// message is lost, the listing file holds only the listing.
TEST_F(ProgramFilesTest, ClosedStandardErrorIsNotTakenByTheOutputFile) {
  const std::string out = dir_.File("out.txt");
  const std::string binary = "LC_ALL=C " + ShellQuote(ZB_BINARY_DIR "/zoekbaak");
  // A record that fails to parse ends the search once the document head is
  // written.
  const std::vector<std::string> failing = {"-,X", "-n", "Jansen"};
  ProgramResult failed =
      RunProgram(binary + " -o " + ShellQuote(out) + " -,X -n Jansen 2>&-", kMalformed);
  EXPECT_EQ(failed.exitStatus, 1);
  const std::string head = Zoekbaak(failing, kMalformed).out;
  EXPECT_NE(head.find("<?xml"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(out), head);
  ProgramResult listed = RunProgram(binary + " -o " + ShellQuote(out) + " -n Jansen 2>&-", kBasic);
  EXPECT_EQ(listed.exitStatus, 0);
  EXPECT_EQ(ReadFileBytes(out), Zoekbaak({"-n", "Jansen"}, kBasic).out);
}

// -o and -O never empty one of the directory's own files, by whatever name.
TEST_F(ProgramFilesTest, DirectoryFilesAreNotOverwritten) {
  for (const char* name : {"subscriber.txt", "info.txt", "street.txt", "town.txt",
                           "subphone.idx", "infphone.idx", "strnum.idx", "strname.idx"}) {
    std::filesystem::copy_file(std::string(kBasic) + "/" + name, dir_.File(name));
  }
  std::filesystem::create_hard_link(dir_.File("strnum.idx"), dir_.File("other.idx"));
  const std::string before = ReadFileBytes(dir_.File("subscriber.txt"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case kCases[] = {
      {{"-o", "subscriber.txt"},
       "Kan subscriber.txt niet openen: dit is het gidsbestand subscriber.txt"},
      {{"-o", "./town.txt", "-n", "Jansen"},
       "Kan ./town.txt niet openen: dit is het gidsbestand town.txt"},
      {{"-O", dir_.File("strname.idx")},
       "Kan " + dir_.File("strname.idx") + " niet openen: dit is het gidsbestand strname.idx"},
      {{"-o", "other.idx"}, "Kan other.idx niet openen: dit is het gidsbestand strnum.idx"},
  };
  for (const Case& c : kCases) {
    ProgramResult r = Zoekbaak(c.args, dir_.Path());
    EXPECT_EQ(r.exitStatus, 1) << Joined(c.args);
    EXPECT_EQ(r.out, "") << Joined(c.args);
    EXPECT_EQ(r.err, c.message + "\n") << Joined(c.args);
  }
  EXPECT_EQ(ReadFileBytes(dir_.File("subscriber.txt")), before);
  EXPECT_EQ(ReadFileBytes(dir_.File("town.txt")), ReadFileBytes(std::string(kBasic) + "/town.txt"));
  EXPECT_EQ(ReadFileBytes(dir_.File("strnum.idx")),
            ReadFileBytes(std::string(kBasic) + "/strnum.idx"));
  // Another file in the same folder is fine.
  ProgramResult r = Zoekbaak({"-o", "listing.txt", "-n", "Jansen"}, dir_.Path());
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(ReadFileBytes(dir_.File("listing.txt")).find("Jansen"), std::string::npos);
}

// The folder that ZOEKBAAK_DIR names is the directory too: its files are just
// as safe from -o, whatever the current folder.
TEST_F(ProgramFilesTest, FilesOfTheNamedDirectoryAreNotOverwritten) {
  std::filesystem::create_directory(dir_.File("tables"));
  for (const char* name : {"subscriber.txt", "info.txt", "street.txt", "town.txt"}) {
    std::filesystem::copy_file(std::string(kBasic) + "/" + name, dir_.File("tables/") + name);
  }
  const std::string target = dir_.File("tables/town.txt");
  ProgramResult r = RunProgram("LC_ALL=C ZOEKBAAK_DIR=" + ShellQuote(dir_.File("tables")) + " " +
                                   ShellQuote(ZB_BINARY_DIR "/zoekbaak") + " -n Jansen -o " +
                                   ShellQuote(target),
                               dir_.Path());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "Kan " + target + " niet openen: dit is het gidsbestand town.txt\n");
  EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(std::string(kBasic) + "/town.txt"));
}

// A run that does not search, or whose command line or start is refused,
// leaves the -o file as it was; a search rewrites it. The -O file takes the
// message of a refusal and the version line, and is otherwise left alone.
TEST_F(ProgramFilesTest, FilesChangeOnlyWhenTheRunWritesThem) {
  const std::string keep = dir_.File("keep.txt");
  const std::string precious = "precious\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string diagnostics;  // what -O holds afterwards: a message, or "" for unchanged
  };
  const Case kCases[] = {
      {{"-Z"}, 1, "Ongeldige optie -Z\n"},
      {{"-n"}, 1, "de `-n' optie heeft een argument nodig\n"},
      {{"-a", "bogus"}, 1, "Onbekende uitvoer set bogus\n"},
      {{"-5x"}, 1, "Ongeldig aantal 5x\n"},
      {{"-e", "0"}, 1, "Foute tijd ingegeven\n"},
      {{"-e-1"}, 1, "Foute tijd ingegeven\n"},
      {{"-r", "q"}, 1, "Onbekend nummertype q in q (sfxpmgt)\n"},
      {{"-r", ""}, 1, "Geen nummertype opgegeven (sfxpmgt)\n"},
      {{"-p", "1016GV x"}, 1, "Ongeldig huisnummer x\n"},
      {{"-,X", "-a", "850"}, 1, "Ongeldige uitvoer set cp850 voor XML uitvoer\n"},
      // Refused at the start of the search, before any listing.
      {{"-I", "nosuch"}, 1, "Unable to load IO library ZBnosuch.so: "},
      {{"-d", "("}, 1, "?"},
      // No search.
      {{"-h"}, 0, ""},
      {{"-G"}, 0, ""},
      {{"-S"}, 0, kVersion},
      {{"-S", "-h", "-n", "Jansen"}, 0, kVersion},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = {"-o", keep};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(WriteFileBytes(keep, precious));
    ProgramResult r = Zoekbaak(args, kBasic);
    EXPECT_EQ(r.exitStatus, c.status) << Joined(args);
    EXPECT_EQ(ReadFileBytes(keep), precious) << Joined(args);

    // The same with the file as -O: the message or the version line goes there.
    args[0] = "-O";
    ASSERT_TRUE(WriteFileBytes(keep, precious));
    r = Zoekbaak(args, kBasic);
    EXPECT_EQ(r.exitStatus, c.status) << Joined(args);
    EXPECT_EQ(r.err, "") << Joined(args);
    const std::string held = ReadFileBytes(keep);
    if (c.diagnostics.empty()) {
      EXPECT_EQ(held, precious) << Joined(args);
    } else if (c.diagnostics == "?") {  // the expression's own description
      EXPECT_TRUE(held != precious && !held.empty() && held.back() == '\n') << Joined(args);
    } else {
      EXPECT_EQ(held.substr(0, c.diagnostics.size()), c.diagnostics) << Joined(args);
    }
  }

  // A -O named after the bad argument is not where its message goes.
  ASSERT_TRUE(WriteFileBytes(keep, precious));
  ProgramResult r = Zoekbaak({"-Z", "-O", keep}, kBasic);
  EXPECT_EQ(r.err, "Ongeldige optie -Z\n");
  EXPECT_EQ(ReadFileBytes(keep), precious);

  // A file that was not there is not created by a run that does not write it.
  const std::string absent = dir_.File("absent.txt");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", absent, "-h"}, {"-o", absent, "-Z"},
        {"-O", absent, "-G"}, {"-o", absent, "-I", "nosuch"}}) {
    Zoekbaak(args, kBasic);
    EXPECT_FALSE(std::filesystem::exists(absent)) << Joined(args);
  }

  // An accepted search empties both files: -o holds the listings, -O nothing.
  const std::string diag = dir_.File("diag.txt");
  ASSERT_TRUE(WriteFileBytes(keep, precious));
  ASSERT_TRUE(WriteFileBytes(diag, precious));
  r = Zoekbaak({"-o", keep, "-O", diag, "-n", "Jansen"}, kBasic);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string listed = ReadFileBytes(keep);
  EXPECT_NE(listed.find("J.P. Jansen, Dorpsstraat 12 a, 1012AB Amsterdam"), std::string::npos)
      << listed;
  EXPECT_EQ(listed.find("precious"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(diag), "");
  // One that finds nothing leaves an empty file.
  ASSERT_TRUE(WriteFileBytes(keep, precious));
  r = Zoekbaak({"-o", keep, "-n", "Niemand"}, kBasic);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(keep), "");
}

// On a UTF-8 terminal every search option's argument is converted to the
// directory's ISO-8859-1 (README, "Accented names"): a UTF-8 "ü" finds
// Müller, and a character that ISO-8859-1 lacks is refused; under LC_ALL=C
// the same bytes are searched for as they are.
TEST(Program, SearchArgumentsFromAUtf8Terminal) {
  const std::string binary = ShellQuote(ZB_BINARY_DIR "/zoekbaak");
  auto run = [&](const std::string& locale, const std::vector<std::string>& args) {
    std::string command = "LC_ALL=" + locale + " " + binary;
    for (const std::string& a : args) command += " " + ShellQuote(a);
    return RunProgram(command, kBasic);
  };
  const std::string uUmlaut = "\xc3\xbc";       // ü in UTF-8
  const std::string lStroke = "\xc5\x81";       // Ł: not in ISO-8859-1
  const std::string mueller = "H. M\xc3\xbcller";  // as a UTF-8 listing shows it
  struct Case {
    std::string option;
    std::string finding;  // an argument (in UTF-8) that finds Müller
  };
  const Case kCases[] = {
      {"-n", "M" + uUmlaut + "ller"},
      {"-b", "m" + uUmlaut},
      {"-f", "M" + uUmlaut + "ller"},
      {"-g", uUmlaut + "ll"},
      {"-d", ""},  // its finding is an e2e case (utf8_pattern), as -d needs PCRE2
      {"-s", ""},
      {"-w", ""},
      {"-t", ""},
  };
  for (const Case& c : kCases) {
    if (!c.finding.empty()) {
      ProgramResult utf8 = run("C.UTF-8", {c.option, c.finding});
      EXPECT_EQ(utf8.exitStatus, 0) << c.option << " " << utf8.err;
      EXPECT_NE(utf8.out.find(mueller), std::string::npos) << c.option << "\n" << utf8.out;
      ProgramResult bytes = run("C", {c.option, c.finding});
      EXPECT_EQ(bytes.exitStatus, 0) << c.option << " " << bytes.err;
      EXPECT_EQ(bytes.out.find("M"), std::string::npos) << c.option << "\n" << bytes.out;
    }
    const std::string foreign = "x" + lStroke;
    ProgramResult refused = run("C.UTF-8", {c.option, foreign});
    EXPECT_EQ(refused.exitStatus, 1) << c.option;
    EXPECT_EQ(refused.err,
              "Het teken U+0141 in " + foreign + " komt niet voor in de gids (ISO-8859-1)\n")
        << c.option;
    EXPECT_EQ(run("C", {c.option, foreign}).exitStatus, 0) << c.option;
  }
}

// A reader that closes the pipe early: with the default SIGPIPE action the
// program ends by the signal; with SIGPIPE ignored the failed write is an
// error that ends the run.
TEST(ProgramWriteErrors, ClosedPipe) {
  const std::string script =
      "import os, subprocess, sys\n"
      "r, w = os.pipe()\n"
      "os.close(r)\n"
      "p = subprocess.run([sys.argv[1], '-,X', '-i'], stdout=w, stderr=subprocess.PIPE,\n"
      "                   cwd=sys.argv[2], restore_signals=sys.argv[3] == 'default',\n"
      "                   env={'LC_ALL': 'C'})\n"
      "sys.stdout.write('%d|%s' % (p.returncode, p.stderr.decode()))\n";
  struct Case {
    const char* disposition;
    std::string expected;
  };
  const Case kCases[] = {
      {"default", "-13|"},
      {"ignored", "1|Error writing to standard output: Broken pipe\n"},
  };
  for (const Case& c : kCases) {
    ProgramResult r = RunProgram("python3 -c " + ShellQuote(script) + " " +
                                 ShellQuote(ZB_BINARY_DIR "/zoekbaak") + " " + ShellQuote(kBasic) +
                                 " " + c.disposition);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, c.expected) << c.disposition;
  }
}

// A file-size limit (ulimit -f 1: one block of 512 bytes or 1 KiB, by the
// shell) on the -o file is a write error like a full disk, not an end by
// SIGXFSZ without a word.
TEST(ProgramWriteErrors, FileSizeLimit) {
  ScratchDir dir;
  const std::string target = dir.File("out.txt");
  ProgramResult r = RunProgram("ulimit -f 1 && LC_ALL=C exec " +
                                   ShellQuote(ZB_BINARY_DIR "/zoekbaak") + " -,X -i -o " +
                                   ShellQuote(target),
                               kBasic);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "Error writing to " + target + ": File too large\n");
}

}  // namespace
