#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/fail.h"
#include "cli/run_settings.h"
#include "platform/console.h"
#include "support/run_program.h"

namespace {

// A writable argv built from texts; argv[0] is the program name.
class Arguments {
 public:
  explicit Arguments(const std::vector<std::string>& args) {
    texts_.push_back(Writable("zoekbaak"));
    for (const std::string& a : args) texts_.push_back(Writable(a));
    for (std::vector<char>& t : texts_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
  }
  int Count() const { return static_cast<int>(texts_.size()); }
  char** Vector() { return pointers_.data(); }
  char* operator[](int i) { return pointers_[i]; }

 private:
  static std::vector<char> Writable(const std::string& s) {
    std::vector<char> v(s.begin(), s.end());
    v.push_back('\0');
    return v;
  }
  std::vector<std::vector<char>> texts_;
  std::vector<char*> pointers_;
};

// Closes the streams that Output() and Diagnostics() opened, so that a test
// leaves none behind.
void CloseOpenedStreams(RunSettings& settings) {
  settings.outputFile.Close();
  settings.diagnosticsFile.Close();
}

// The message ParseCommandLine raises for args, or "<accepted>".
std::string Rejection(const std::vector<std::string>& args) {
  Arguments argv(args);
  RunSettings settings;
  std::string result = "<accepted>";
  try {
    ParseCommandLine(settings, argv.Count(), argv.Vector());
  } catch (const FatalError& error) {
    result = error.Text();
  }
  CloseOpenedStreams(settings);
  return result;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "]";
  return s;
}

// The number of descriptors open in this process.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

std::string Text(const char* p) { return p == nullptr ? "<none>" : p; }

TEST(ParseCommandLine, RejectionMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case kCases[] = {
      // Not an option at all.
      {{"Jansen"}, "Ongeldige optie Jansen"},
      {{""}, "Ongeldige optie "},
      {{"-n", "Jansen", "extra"}, "Ongeldige optie extra"},
      // Prefix alone or unknown letter; letters are case-sensitive.
      {{"-"}, "Ongeldige optie -"},
      {{"/"}, "Ongeldige optie /"},
      {{"-x"}, "Ongeldige optie -x"},
      {{"-H"}, "Ongeldige optie -H"},
      {{"-N", "Jansen"}, "Ongeldige optie -N"},
      {{"-%s%n"}, "Ongeldige optie -%s%n"},
      {{"-d"}, "de `-d' optie heeft een argument nodig"},
      {{"-f"}, "de `-f' optie heeft een argument nodig"},
      // The search options' own texts.
      {{"-b"}, "de `-b' optie heeft een argument nodig"},
      {{"-r", "sz"}, "Onbekend nummertype z in sz (sfxpmgt)"},
      {{"-r", "S"}, "Onbekend nummertype S in S (sfxpmgt)"},
      {{"-r", ""}, "Geen nummertype opgegeven (sfxpmgt)"},
      {{"-r"}, "de `-r' optie heeft een argument nodig"},
      {{"-p", "1018-1011"}, "Ongeldig postcodebereik 1018-1011"},
      {{"-p", "1011-"}, "Ongeldig postcodebereik 1011-"},
      {{"-p", "1011 12a"}, "Ongeldig huisnummer 12a"},
      {{"-p", "1016GV x"}, "Ongeldig huisnummer x"},
      {{"-p", "1011-1016-1020"}, "Ongeldig postcodebereik 1011-1016-1020"},
      {{"-p", "1011 0"}, "Ongeldig huisnummer 0"},
      {{"-s", "Markt 0"}, "Ongeldig huisnummer 0"},
      // -h and -i take no argument: the next word is an argument of its own.
      {{"-h", "12"}, "Ongeldige optie 12"},
      {{"-i", "info"}, "Ongeldige optie info"},
      // Hit counts.
      {{"-0"}, "Ongeldig aantal 0"},
      {{"/00"}, "Ongeldig aantal 00"},
      {{"-5x"}, "Ongeldig aantal 5x"},
      {{"-5 "}, "Ongeldig aantal 5 "},
      {{"-1-2"}, "Ongeldig aantal 1-2"},
      {{"/12a"}, "Ongeldig aantal 12a"},
      // Missing option arguments, with the option's own first two characters.
      {{"-n"}, "de `-n' optie heeft een argument nodig"},
      {{"/n"}, "de `/n' optie heeft een argument nodig"},
      {{"-n", "-x"}, "de `-n' optie heeft een argument nodig"},
      {{"-n", "-5"}, "de `-n' optie heeft een argument nodig"},
      {{"-t"}, "de `-t' optie heeft een argument nodig"},
      {{"-I"}, "de `-I' optie heeft een argument nodig"},
      {{"-O"}, "de `-O' optie heeft een argument nodig"},
      {{"-o"}, "de `-o' optie heeft een argument nodig"},
      {{"-a"}, "de `-a' optie heeft een argument nodig"},
      {{"-e", "-5"}, "de `-e' optie heeft een argument nodig"},
      {{"/r"}, "de `/r' optie heeft een argument nodig"},
      // Character sets, named lower-cased.
      {{"-a", "Latin1"}, "Onbekende uitvoer set latin1"},
      {{"-aUTF-16"}, "Onbekende uitvoer set utf-16"},
      {{"-a", "as"}, "Onbekende uitvoer set as"},
      {{"-a", "asc"}, "Onbekende uitvoer set asc"},
      {{"-a", "CP 437"}, "Onbekende uitvoer set cp 437"},
      {{"-a", "iso-8859-15"}, "Onbekende uitvoer set iso-8859-15"},
      {{"-a", ""}, "Onbekende uitvoer set "},
      // Expiry times that read as 0 or less, attached or not.
      {{"-e", "abc"}, "Foute tijd ingegeven"},
      {{"-e", "0"}, "Foute tijd ingegeven"},
      {{"-e0"}, "Foute tijd ingegeven"},
      {{"-e", " +0x"}, "Foute tijd ingegeven"},
      {{"-e", "-"}, "de `-e' optie heeft een argument nodig"},
      {{"-e", ""}, "Foute tijd ingegeven"},
      {{"-e-1"}, "Foute tijd ingegeven"},
      {{"-e", " -1"}, "Foute tijd ingegeven"},
      {{"-e-99999999999"}, "Foute tijd ingegeven"},
      {{"/e-5"}, "Foute tijd ingegeven"},
      // XML allows only iso-8859-1 and ascii, in either order of the options.
      {{"-,X", "-a", "437"}, "Ongeldige uitvoer set cp437 voor XML uitvoer"},
      {{"-a", "437", "-,X"}, "Ongeldige uitvoer set cp437 voor XML uitvoer"},
      {{"-,X", "-a", "850"}, "Ongeldige uitvoer set cp850 voor XML uitvoer"},
      {{"-aCP850", "/,X"}, "Ongeldige uitvoer set cp850 voor XML uitvoer"},
      // The first bad argument decides.
      {{"-x", "-y"}, "Ongeldige optie -x"},
      {{"-0", "-x"}, "Ongeldig aantal 0"},
      {{"-a", "foo", "-,X"}, "Onbekende uitvoer set foo"},
      {{"-S", "-G", "-h", "-x"}, "Ongeldige optie -x"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Rejection(c.args), c.message) << Joined(c.args);
}

// Any length and content: the message is cut at 1024 characters.
TEST(ParseCommandLine, HugeArgumentIsReportedCut) {
  std::string huge = "-x" + std::string(100000, 'y');
  std::string expected = ("Ongeldige optie " + huge).substr(0, 1024);
  EXPECT_EQ(Rejection({huge}), expected);
  std::string hugeCount = "-1" + std::string(100000, '9') + "z";
  EXPECT_EQ(Rejection({hugeCount}), ("Ongeldig aantal " + hugeCount.substr(1)).substr(0, 1024));
}

// The three ways of giving an option its argument.
TEST(ParseCommandLine, OptionArgumentForms) {
  struct Case {
    std::vector<std::string> args;
    std::string phone;
    std::string name;
  };
  const Case kCases[] = {
      {{"-t", "0201234567"}, "0201234567", "<none>"},
      {{"-t0201234567"}, "0201234567", "<none>"},
      {{"/t", "0201234567"}, "0201234567", "<none>"},
      {{"/t0201234567"}, "0201234567", "<none>"},
      {{"-nJansen"}, "<none>", "Jansen"},
      {{"-n", "/x"}, "<none>", "/x"},  // a slash word is an argument here
      {{"-n", ""}, "<none>", ""},
      {{"-n", "de Vries", "-t", "020"}, "020", "de Vries"},
      {{"-n", "a", "-n", "b"}, "<none>", "b"},  // a later option replaces
      {{"-n-x"}, "<none>", "-x"},
  };
  for (const Case& c : kCases) {
    Arguments argv(c.args);
    RunSettings settings;
    ASSERT_NO_THROW(ParseCommandLine(settings, argv.Count(), argv.Vector())) << Joined(c.args);
    EXPECT_EQ(Text(settings.query.Phone()), c.phone) << Joined(c.args);
    EXPECT_EQ(Text(settings.query.Name()), c.name) << Joined(c.args);
  }
}

// A number as printed or as people write it searches for its digits; the
// length rule then sees only what is left.
TEST(ParseCommandLine, PhoneLosesItsSeparators) {
  struct Case {
    std::string arg;
    std::string phone;
  };
  const Case kCases[] = {
      {"0206241111", "0206241111"},
      {"020-6241111", "0206241111"},
      {"020 6241111", "0206241111"},
      {"(020) 6241111", "0206241111"},
      {" (020) 624-11.11/ ", "0206241111"},
      // The country code as the trunk 0, with or without "(0)" after it.
      {"+31206241111", "0206241111"},
      {"+31 (0)20 624 1111", "0206241111"},
      {"0031 20-6241111", "0206241111"},
      {"+32 2 555 1111", "+3225551111"},  // other characters stay for the filter
      {"020_6241111", "020_6241111"},
  };
  for (const Case& c : kCases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-t", c.arg}, std::vector<std::string>{"-t" + c.arg}}) {
      Arguments argv(args);
      RunSettings settings;
      ASSERT_NO_THROW(ParseCommandLine(settings, argv.Count(), argv.Vector())) << Joined(args);
      EXPECT_EQ(Text(settings.query.Phone()), c.phone) << Joined(args);
    }
  }
  // A text without a number finds nothing it could mean: refused.
  for (const char* text : {" - . ", "", "()", "+31"}) {
    Arguments argv({"-t", text});
    RunSettings settings;
    try {
      ParseCommandLine(settings, argv.Count(), argv.Vector());
      ADD_FAILURE() << "[" << text << "] accepted";
    } catch (const FatalError& error) {
      EXPECT_EQ(std::string(error.Text()), "Ongeldig telefoonnummer " + std::string(text));
    }
  }
  // The name keeps its blanks and hyphens.
  Arguments argv({"-n", "van der Berg-Jansen"});
  RunSettings settings;
  ParseCommandLine(settings, argv.Count(), argv.Vector());
  EXPECT_EQ(Text(settings.query.Name()), "van der Berg-Jansen");
}

// The street and postcode options split off a house number each (the street
// also its postfix), neither touching the other's; the number types become
// the stored codes.
TEST(ParseCommandLine, SearchOptionParts) {
  struct Case {
    std::vector<std::string> args;
    const char* street;
    const char* from;
    const char* to;
    std::int32_t streetNumber;
    const char* postfix;
    std::int32_t postcodeNumber;
    const char* types;
  };
  const Case kCases[] = {
      {{"-s", "Kerkstraat"}, "Kerkstraat", "", "", 0, "", 0, ""},
      {{"-s", "Kerkstraat 12"}, "Kerkstraat", "", "", 12, "", 0, ""},
      {{"-s", "Rozengracht  15 2 hoog"}, "Rozengracht", "", "", 15, "2 hoog", 0, ""},
      {{"-s", "Laan 1940-1945 3"}, "Laan", "", "", 1940, "-1945 3", 0, ""},
      {{"-s", "Kerk 2", "-s", "Markt"}, "Markt", "", "", 0, "", 0, ""},
      {{"-p", "1016gv"}, "", "1016GV", "", 0, "", 0, ""},
      {{"-p", "1011-1018"}, "", "1011", "1018", 0, "", 0, ""},
      {{"-p", "1016GV 263"}, "", "1016GV", "", 0, "", 263, ""},
      {{"-p", "1016 263", "-p", "1017"}, "", "1017", "", 0, "", 0, ""},
      {{"-r", "stfm"}, "", "", "", 0, "", 0, "tbfm"},
      // Each option keeps its own number, in either order.
      {{"-p", "1016 263", "-s", ""}, "", "1016", "", 0, "", 263, ""},
      {{"-s", "", "-p", "1016 263"}, "", "1016", "", 0, "", 263, ""},
      {{"-p", "1016 15", "-s", "Prinsengracht 263 a"}, "Prinsengracht", "1016", "", 263, "a", 15,
       ""},
      {{"-s", "Prinsengracht 263 a", "-p", "1016 15"}, "Prinsengracht", "1016", "", 263, "a", 15,
       ""},
  };
  auto text = [](const char* p) { return std::string(p == nullptr ? "" : p); };
  for (const Case& c : kCases) {
    Arguments argv(c.args);
    RunSettings settings;
    ParseCommandLine(settings, argv.Count(), argv.Vector());
    SCOPED_TRACE(Joined(c.args));
    EXPECT_EQ(text(settings.query.StreetPrefix()), c.street);
    EXPECT_EQ(text(settings.query.PostcodeFrom()), c.from);
    EXPECT_EQ(text(settings.query.PostcodeTo()), c.to);
    EXPECT_EQ(settings.query.StreetHousenumber(), c.streetNumber);
    EXPECT_EQ(text(settings.query.StreetHousenumberPostfix()), c.postfix);
    EXPECT_EQ(settings.query.PostcodeHousenumber(), c.postcodeNumber);
    EXPECT_EQ(text(settings.query.NumberTypes()), c.types);
  }
}

// What a -p text may hold: a code is up to 4 digits and, after exactly 4, up
// to 2 letters (a blank before them allowed); two codes may be joined by one
// "-"; a house number may follow after blanks. Blanks around the parts go.
TEST(ParseCommandLine, PostcodeTexts) {
  struct Case {
    std::string arg;
    std::string outcome;  // "from|to|number" or the message
  };
  const Case kCases[] = {
      {"", "||0"},
      {"1", "1||0"},
      {"1016", "1016||0"},
      {"1016g", "1016G||0"},
      {"1016GV", "1016GV||0"},
      {"1016 gv", "1016GV||0"},
      {"1016  GV  263 ", "1016GV||263"},
      {"1016GV  263", "1016GV||263"},
      {" 1016GV 263", "1016GV||263"},
      {"1016 263", "1016||263"},
      {"1016 x", "1016X||0"},
      {"1016 99999", "1016||99999"},
      {"1011-1018", "1011|1018|0"},
      {"1011 - 1018 12", "1011|1018|12"},
      {"1011ab-1018 cd 12", "1011AB|1018CD|12"},
      {"1011AB-1011", "1011AB|1011|0"},
      {"1011-1011", "1011|1011|0"},
      {"10-2", "10|2|0"},
      // Anything else, with the text as typed.
      {"1016GVX", "Ongeldige postcode 1016GVX"},
      {"10165", "Ongeldige postcode 10165"},
      {"101G", "Ongeldige postcode 101G"},
      {"1016GV263", "Ongeldige postcode 1016GV263"},
      {"GV", "Ongeldige postcode GV"},
      {"1016,GV", "Ongeldige postcode 1016,GV"},
      {"1016	GV", "Ongeldige postcode 1016	GV"},
      {"1016GV x", "Ongeldig huisnummer x"},
      {"1016G V", "Ongeldig huisnummer V"},
      {"1016 12a", "Ongeldig huisnummer 12a"},
      {"1016 12 14", "Ongeldig huisnummer 12 14"},
      {"1016 0", "Ongeldig huisnummer 0"},
      {"1016 100000", "Ongeldig huisnummer 100000"},
      {"1016 +5", "Ongeldig huisnummer +5"},
      {"1011-1016-1020", "Ongeldig postcodebereik 1011-1016-1020"},
      {"1011--1016", "Ongeldig postcodebereik 1011--1016"},
      {"1018-1011", "Ongeldig postcodebereik 1018-1011"},
      {"1012AB-1012AA", "Ongeldig postcodebereik 1012AB-1012AA"},
      {"1011-", "Ongeldig postcodebereik 1011-"},
      {" -1011", "Ongeldig postcodebereik  -1011"},
      {"1011 -x", "Ongeldig postcodebereik 1011 -x"},
      {"1011-1012 -5", "Ongeldig postcodebereik 1011-1012 -5"},
  };
  for (const Case& c : kCases) {
    Arguments argv({"-p", c.arg});
    RunSettings settings;
    std::string outcome;
    try {
      ParseCommandLine(settings, argv.Count(), argv.Vector());
      outcome = Text(settings.query.PostcodeFrom()) + "|" +
                (settings.query.PostcodeTo() == nullptr ? "" : settings.query.PostcodeTo()) + "|" +
                std::to_string(settings.query.PostcodeHousenumber());
    } catch (const FatalError& error) {
      outcome = error.Text();
    }
    EXPECT_EQ(outcome, c.outcome) << "[" << c.arg << "]";
  }
}

// The program's own texts point into argv; the query holds its values.
TEST(ParseCommandLine, TextsReferToTheArguments) {
  Arguments argv({"-n", "Jansen", "-tx020", "-I", "sqlite db.sqlite", "-rsf", "-oout.txt"});
  RunSettings settings;
  ParseCommandLine(settings, argv.Count(), argv.Vector());
  EXPECT_STREQ(settings.query.Name(), "Jansen");
  EXPECT_STREQ(settings.query.Phone(), "x020");
  EXPECT_EQ(settings.handlerSpec, argv[5]);
  EXPECT_STREQ(settings.query.NumberTypes(), "tf");
  EXPECT_EQ(settings.outputFileName, argv[7] + 2);
}

TEST(OptionArgument, TakesAttachedOrNextArgument) {
  struct Case {
    std::vector<std::string> args;  // the option is args[0], at index 1
    std::string argument;
    int indexAfter;
  };
  const Case kCases[] = {
      {{"-nJansen", "Pietersen"}, "Jansen", 1},
      {{"-n", "Jansen"}, "Jansen", 2},
      {{"-n", "/x"}, "/x", 2},
      {{"-n", ""}, "", 2},
      {{"-nx"}, "x", 1},
  };
  for (const Case& c : kCases) {
    Arguments argv(c.args);
    int index = 1;
    char* argument = OptionArgument(argv.Count(), argv.Vector(), index);
    EXPECT_EQ(Text(argument), c.argument) << Joined(c.args);
    EXPECT_EQ(index, c.indexAfter) << Joined(c.args);
  }
  Arguments missing({"/t", "-5"});
  int index = 1;
  std::string message = "<returned>";
  try {
    OptionArgument(missing.Count(), missing.Vector(), index);
  } catch (const FatalError& error) {
    message = error.Text();
  }
  EXPECT_EQ(message, "de `/t' optie heeft een argument nodig");
}

TEST(ParseCommandLine, HitCount) {
  struct Case {
    std::string arg;
    std::uint32_t maxHits;
  };
  const Case kCases[] = {
      {"-5", 5},
      {"/12", 12},
      {"-05", 5},
      {"-1", 1},
      {"-2147483647", 2147483647u},
      {"-2147483648", 2147483647u},
      {"-4294967296", 2147483647u},
      {"-99999999999999999999999", 2147483647u},
  };
  for (const Case& c : kCases) {
    Arguments argv({c.arg});
    RunSettings settings;
    ASSERT_NO_THROW(ParseCommandLine(settings, argv.Count(), argv.Vector())) << c.arg;
    EXPECT_EQ(settings.enquiry.maxHits, c.maxHits) << c.arg;
  }
  Arguments twice({"-5", "-7"});
  RunSettings settings;
  ParseCommandLine(settings, twice.Count(), twice.Vector());
  EXPECT_EQ(settings.enquiry.maxHits, 7u);
}

TEST(ParseCommandLine, CharsetAliases) {
  struct Case {
    std::string arg;
    std::string charset;
  };
  const Case kCases[] = {
      {"437", "cp437"},           {"850", "cp850"},
      {"iso 8859 1", "iso-8859-1"}, {"iso88591", "iso-8859-1"},
      {"iso-8859", "iso-8859-1"},  {"iso8859", "iso-8859-1"},
      {"iso", "iso-8859-1"},       {"ISO", "iso-8859-1"},
      {"a", "ascii"},              {"A", "ascii"},
      {"ASCII", "ascii"},          {"ascii", "ascii"},
      {"ISO-8859-1", "iso-8859-1"}, {"CP437", "cp437"},
      {"Cp850", "cp850"},          {"ISO 8859 1", "iso-8859-1"},
      {"utf-8", "utf-8"},          {"UTF-8", "utf-8"},
      {"utf8", "utf-8"},           {"Utf8", "utf-8"},
  };
  for (const Case& c : kCases) {
    for (bool attached : {false, true}) {
      std::vector<std::string> args =
          attached ? std::vector<std::string>{"-a" + c.arg} : std::vector<std::string>{"-a", c.arg};
      Arguments argv(args);
      RunSettings settings;
      ASSERT_NO_THROW(ParseCommandLine(settings, argv.Count(), argv.Vector())) << Joined(args);
      EXPECT_STREQ(CharsetName(settings.enquiry.charset), c.charset.c_str()) << Joined(args);
    }
  }
}

TEST(ParseCommandLine, CharsetArgumentLowerCasedInPlace) {
  Arguments argv({"-a", "CP437", "-aISO"});
  RunSettings settings;
  ParseCommandLine(settings, argv.Count(), argv.Vector());
  EXPECT_STREQ(argv[2], "cp437");
  EXPECT_STREQ(argv[3], "-aiso");  // the option's own letters are untouched
  EXPECT_EQ(settings.enquiry.charset, Charset::kIso88591);
}

// The charset after parsing when the console plays no part.
TEST(ParseCommandLine, CharsetWithXml) {
  struct Case {
    std::vector<std::string> args;
    std::string charset;
  };
  const Case kCases[] = {
      {{"-,X"}, "iso-8859-1"},
      {{"-,X", "-a", "a"}, "ascii"},
      {{"-a", "a", "-,X"}, "ascii"},
      {{"-,X", "-a", "iso"}, "iso-8859-1"},
      {{"-a", "ISO-8859-1", "/,X"}, "iso-8859-1"},
      {{"-,X", "-a", "utf-8"}, "utf-8"},
      // XML replaced by a later format: the set is no longer checked against it.
      {{"-,X", "-a", "437", "-,"}, "cp437"},
      {{"-a", "850", "-,X", "-,h"}, "cp850"},
  };
  for (const Case& c : kCases) {
    Arguments argv(c.args);
    RunSettings settings;
    ASSERT_NO_THROW(ParseCommandLine(settings, argv.Count(), argv.Vector())) << Joined(c.args);
    EXPECT_STREQ(CharsetName(settings.enquiry.charset), c.charset.c_str()) << Joined(c.args);
  }
}

// JSON and the contact cards are UTF-8 whatever -a says, before or after
// it; a later format brings -a back.
TEST(ParseCommandLine, CharsetWithJson) {
  struct Case {
    std::vector<std::string> args;
    std::string charset;
  };
  const Case kCases[] = {
      {{"-,j"}, "utf-8"},
      {{"-,j", "-a", "ascii"}, "utf-8"},
      {{"-a", "437", "-,j"}, "utf-8"},
      {{"-,j", "-a", "iso"}, "utf-8"},
      {{"-a", "850", "-,j", "-,,"}, "cp850"},
      {{"-,v", "-a", "ascii"}, "utf-8"},
      {{"-a", "cp437", "-,v"}, "utf-8"},
  };
  for (const Case& c : kCases) {
    Arguments argv(c.args);
    RunSettings settings;
    ASSERT_NO_THROW(ParseCommandLine(settings, argv.Count(), argv.Vector())) << Joined(c.args);
    EXPECT_STREQ(CharsetName(settings.enquiry.charset), c.charset.c_str()) << Joined(c.args);
  }
}

TEST(ParseCommandLine, OutputFormat) {
  // The format chosen, by the name of its row.
  struct Case {
    std::vector<std::string> args;
    std::string format;
  };
  const Case kCases[] = {
      {{}, "plain"},
      {{"-,"}, "csv"},
      {{"-,,"}, "csv-extended"},
      {{"-,h"}, "html"},
      {{"-,X"}, "xml"},
      {{"/,X"}, "xml"},
      {{"-,x"}, "csv"},
      {{"-,H"}, "csv"},
      {{"-,q"}, "csv"},
      {{"-,,,"}, "csv-extended"},
      {{"-,X", "-,,"}, "csv-extended"},
      {{"-,,", "-,X"}, "xml"},
      {{"-,h", "-,"}, "csv"},
      {{"-,", "-,h"}, "html"},
      {{"-,j"}, "json"},
      {{"/,j"}, "json"},
      {{"-,J"}, "csv"},
      {{"-,X", "-,j"}, "json"},
      {{"-,j", "-,h"}, "html"},
      {{"-,v"}, "vcard"},
      {{"/,v"}, "vcard"},
      {{"-,V"}, "csv"},
      {{"-,v", "-,X"}, "xml"},
      {{"-,j", "-,v"}, "vcard"},
  };
  for (const Case& c : kCases) {
    Arguments argv(c.args);
    RunSettings settings;
    ParseCommandLine(settings, argv.Count(), argv.Vector());
    EXPECT_STREQ(OutputFormatRowOf(settings.enquiry.format).name, c.format.c_str()) << Joined(c.args);
  }
}

TEST(ParseCommandLine, SwitchesAndIgnoredTail) {
  Arguments argv({"-Gxyz", "-Sfoo", "-hx", "-i12", "/q"});
  RunSettings settings;
  ParseCommandLine(settings, argv.Count(), argv.Vector());
  EXPECT_TRUE(settings.showWarranty);
  EXPECT_TRUE(settings.showVersion);
  EXPECT_TRUE(settings.showHelp);
  EXPECT_TRUE(settings.query.ExtraLines());
  EXPECT_TRUE(settings.quiet);
  EXPECT_EQ(settings.enquiry.maxHits, 0u);
}

TEST(ParseCommandLine, Defaults) {
  Arguments argv({});
  RunSettings settings;
  ParseCommandLine(settings, argv.Count(), argv.Vector());
  EXPECT_FALSE(settings.outputFile.HasFile());
  EXPECT_FALSE(settings.diagnosticsFile.HasFile());
  EXPECT_FALSE(settings.showVersion || settings.showWarranty || settings.showHelp ||
               settings.query.ExtraLines() || settings.quiet);
  EXPECT_EQ(settings.enquiry.format, OutputFormat::kPlain);
  EXPECT_EQ(settings.handlerSpec, nullptr);
  EXPECT_EQ(settings.query.Name(), nullptr);
  EXPECT_EQ(settings.query.Phone(), nullptr);
  EXPECT_EQ(settings.query.NumberTypes(), nullptr);
  EXPECT_EQ(settings.enquiry.maxHits, 0u);
  EXPECT_EQ(settings.enquiry.timeLimitSeconds, 0);
  // Whatever the console is, the set is one of the four it can give.
  std::string charset = CharsetName(settings.enquiry.charset);
  EXPECT_TRUE(charset == "ascii" || charset == "cp437" || charset == "cp850" ||
              charset == "utf-8")
      << charset;
}

TEST(ParseCommandLine, ExpireSeconds) {
  struct Case {
    std::vector<std::string> args;
    std::int32_t seconds;
  };
  const Case kCases[] = {
      {{"-e", "30"}, 30},
      {{"-e30"}, 30},
      {{"-e", " \t30"}, 30},
      {{"-e", "+7x"}, 7},
      {{"-e", "12 seconden"}, 12},
      {{"-e", "99999999999"}, 2147483647},
  };
  for (const Case& c : kCases) {
    Arguments argv(c.args);
    RunSettings settings;
    ASSERT_NO_THROW(ParseCommandLine(settings, argv.Count(), argv.Vector())) << Joined(c.args);
    EXPECT_EQ(settings.enquiry.timeLimitSeconds, c.seconds) << Joined(c.args);
  }
}

class OutputFilesTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
};

// The command line only names the files; Output() and Diagnostics() open
// (create or empty) them when first asked.
TEST_F(OutputFilesTest, NamedByTheCommandLineOpenedWhenAskedFor) {
  std::string out = dir_.File("out.txt");
  std::string diag = dir_.File("diag.txt");
  ASSERT_TRUE(WriteFileBytes(out, "old content"));
  Arguments argv({"-o", out, "-O" + diag});
  RunSettings settings;
  const std::size_t before = OpenDescriptors();
  ParseCommandLine(settings, argv.Count(), argv.Vector());
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ReadFileBytes(out), "old content");
  EXPECT_FALSE(std::filesystem::exists(diag));
  settings.Output().PutText("listing\n");
  settings.Diagnostics().PutText("message\n");
  EXPECT_EQ(&settings.Output(), &settings.outputFile);
  EXPECT_EQ(&settings.Diagnostics(), &settings.diagnosticsFile);
  CloseOpenedStreams(settings);
  EXPECT_EQ(ReadFileBytes(out), "listing\n");
  EXPECT_EQ(ReadFileBytes(diag), "message\n");
  // Closed at the end of the run, a stream is not opened (emptied) again.
  EXPECT_EQ(&settings.Output(), &OutputStream::StandardOutput());
  EXPECT_EQ(&settings.Diagnostics(), &OutputStream::StandardError());
  EXPECT_EQ(ReadFileBytes(out), "listing\n");
}

TEST_F(OutputFilesTest, LastNameCountsEarlierOnesAreNeverOpened) {
  std::string first = dir_.File("first.txt");
  std::string second = dir_.File("second.txt");
  std::string third = dir_.File("third.txt");
  ASSERT_TRUE(WriteFileBytes(first, "old"));
  Arguments argv({"-o", first, "-o", second, "-O", first, "-O", third});
  RunSettings settings;
  ParseCommandLine(settings, argv.Count(), argv.Vector());
  settings.Output().PutText("x");
  settings.Diagnostics().PutText("y");
  CloseOpenedStreams(settings);
  EXPECT_EQ(ReadFileBytes(first), "old");
  EXPECT_EQ(ReadFileBytes(second), "x");
  EXPECT_EQ(ReadFileBytes(third), "y");
}

// The message that opening the -o file (then the -O file) raises for args.
std::string OpeningError(const std::vector<std::string>& args) {
  Arguments argv(args);
  RunSettings settings;
  ParseCommandLine(settings, argv.Count(), argv.Vector());
  std::string result = "<opened>";
  try {
    settings.Output();
    settings.Diagnostics();
  } catch (const FatalError& error) {
    result = error.Text();
  }
  CloseOpenedStreams(settings);
  return result;
}

TEST_F(OutputFilesTest, UnopenableFileReportsSystemText) {
  std::string missing = dir_.File("no/such/dir/x.txt");
  EXPECT_EQ(OpeningError({"-o", missing}),
            "Kan " + missing + " niet openen: No such file or directory");
  EXPECT_EQ(OpeningError({"-O" + missing}),
            "Kan " + missing + " niet openen: No such file or directory");
  EXPECT_EQ(OpeningError({"-o", dir_.Path()}),
            "Kan " + dir_.Path() + " niet openen: Is a directory");
  // A name too long for the message is cut, and gets no system text.
  std::string longName = dir_.File(std::string(2000, 'n'));
  EXPECT_EQ(OpeningError({"-o", longName}), ("Kan " + longName).substr(0, 1024));
}

// The console default is probed in a child process that runs under the
// locale the parent chooses; this test is that child's half. On its own it
// still checks that probing leaves the C locale behind.
TEST(ConsoleDefaultProbe, ReportsCodePageAndDefaultCharset) {
  int codePage = platform::ConsoleOutputCodePage();
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  Arguments argv({});
  RunSettings settings;
  ParseCommandLine(settings, argv.Count(), argv.Vector());
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  std::printf("probe: code page %d, charset %s\n", codePage, CharsetName(settings.enquiry.charset));
}

TEST(ConsoleDefault, CharsetFollowsTheLocaleCodeset) {
  ScratchDir locales;
  // Locales with the two DOS code pages are built here, as few systems ship them.
  // "dos" has code page 850 data under a name without a codeset, so only its
  // data can tell; "dos.UTF-8" has the same data under a name that claims
  // another codeset, which the C library refuses to load.
  std::string build = "localedef -i C -f IBM850 " + ShellQuote(locales.File("C.IBM850")) +
                      " && localedef -i C -f IBM437 " + ShellQuote(locales.File("C.IBM437")) +
                      " && localedef -i C -f IBM850 " + ShellQuote(locales.File("dos")) +
                      " && localedef -i C -f IBM850 " + ShellQuote(locales.File("dos.UTF-8"));
  ProgramResult built = RunProgram(build);
  if (built.exitStatus != 0) GTEST_SKIP() << "cannot build the test locales: " << built.err;

  struct Case {
    std::string environment;
    std::string expected;
  };
  const Case kCases[] = {
      {"LC_ALL=C.IBM850", "probe: code page 850, charset cp850"},
      {"LC_ALL=C.IBM437", "probe: code page 437, charset cp437"},
      {"LC_ALL= LC_CTYPE=C.IBM850", "probe: code page 850, charset cp850"},
      {"LC_ALL=C", "probe: code page 0, charset ascii"},
      {"LC_ALL=C.UTF-8", "probe: code page 65001, charset utf-8"},
      {"LC_ALL= LC_CTYPE=C.UTF-8", "probe: code page 65001, charset utf-8"},
      {"LC_ALL=xx_NOWHERE.IBM850", "probe: code page 0, charset ascii"},
      {"LC_ALL=POSIX", "probe: code page 0, charset ascii"},
      {"LC_ALL= LC_CTYPE= LANG=", "probe: code page 0, charset ascii"},
      {"-u LC_ALL -u LC_CTYPE LANG=dos", "probe: code page 850, charset cp850"},
      {"-u LC_ALL LC_CTYPE=C LANG=dos", "probe: code page 0, charset ascii"},
      {"LC_ALL=dos@euro", "probe: code page 850, charset cp850"},
      {"LC_ALL=dos.UTF-8", "probe: code page 0, charset ascii"},
      {"LC_ALL=dos.utf8@euro", "probe: code page 0, charset ascii"},
  };
  for (const Case& c : kCases) {
    // The environment first: env takes its -u options before any assignment.
    std::string command = "env " + c.environment + " LOCPATH=" + ShellQuote(locales.Path()) + " " +
                          ShellQuote(ZB_BINARY_DIR "/zoekbaak_tests") +
                          " --gtest_filter=ConsoleDefaultProbe.*";
    ProgramResult probe = RunProgram(command);
    EXPECT_EQ(probe.exitStatus, 0) << c.environment << "\n" << probe.out << probe.err;
    EXPECT_NE(probe.out.find(c.expected), std::string::npos)
        << c.environment << "\n" << probe.out;
  }
}

// Without LOCPATH the installed locales count: a UTF-8 name gives UTF-8
// exactly when the C library loads that locale (as the locale program
// reports its character map), installed or not, in every spelling.
TEST(ConsoleDefault, AUtf8NameCountsOnlyWhenItsLocaleIsInstalled) {
  const char* kNames[] = {"C.UTF-8",     "C.utf8",      "C.utf-8",     "xx_XX.UTF-8",
                          "xx_XX.utf8",  "nl_NL.UTF-8", "en_US.UTF-8", "C.UTF-8@euro"};
  for (const char* name : kNames) {
    const std::string environment = std::string("env -u LOCPATH LC_ALL=") + name + " ";
    ProgramResult charmap = RunProgram(environment + "locale charmap 2>/dev/null");
    if (charmap.exitStatus != 0) GTEST_SKIP() << "no locale program";
    const bool utf8 = charmap.out == "UTF-8\n";
    ProgramResult probe = RunProgram(environment + ShellQuote(ZB_BINARY_DIR "/zoekbaak_tests") +
                                     " --gtest_filter=ConsoleDefaultProbe.*");
    EXPECT_EQ(probe.exitStatus, 0) << name << "\n" << probe.out << probe.err;
    const char* expected = utf8 ? "probe: code page 65001, charset utf-8"
                                : "probe: code page 0, charset ascii";
    EXPECT_NE(probe.out.find(expected), std::string::npos)
        << name << " (locale charmap: " << charmap.out << ")\n" << probe.out;
  }
}

}  // namespace
