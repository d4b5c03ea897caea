/*
 * Checks the console listing character for character, main line and info lines alike. Write
 * renders one listing through a scratch file, and the FakeInfoLines passed to it counts the calls
 * of Next, so the tests see both the text and how far the records were read. Spaces and Pairs
 * spell out the blanks and dot leaders of the expected lines, which keeps the column arithmetic
 * visible in each case.
 */
#include "output/plain_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "output/writer_test_support.h"

namespace {

using writer_test::CapturedStream;
using writer_test::FakeInfoLines;
using writer_test::InfoRecord;
using writer_test::MakeValues;
using writer_test::Texts;

std::string Spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// Each pair takes two columns, so Pairs(22) after 20 columns of indent and remark reaches column
// 64, where the leader ends.
std::string Pairs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " .";
  return s;
}

// Takes info by reference so that the caller can read nextCalls afterwards. A FakeInfoLines cannot
// be rewound, so each call needs a fresh one.
std::string Write(const Texts& t, FakeInfoLines& info, bool showInfo) {
  CapturedStream out;
  WritePlainListing(out.get(), MakeValues(t), info, showInfo);
  return out.Text();
}

// One listing written without info lines. The expected text has no newline at its end because the
// writer leaves the line open.
struct MainLineCase {
  const char* what;
  Texts values;
  const char* expected;
};

TEST(PlainWriter, MainLine) {
  // The number is padded to 13 characters: 020-1234567 has 11 and gets two blanks, 112 gets ten,
  // and 0123-45678901 fills the column exactly, so the name follows at once. A case that leaves
  // out the type gets the default blank in column 1; only an explicit empty type shifts the line
  // one column to the left.
  const MainLineCase kCases[] = {
      {"every piece",
       {.type = " ", .areaCode = "020", .localNumber = "1234567", .initials = "A.B.",
        .prefix = "de", .surname = "Vries", .street = "Dorpsstraat", .housenumber = 12,
        .postfix = "a", .postalcode = "1234AB", .town = "Amsterdam"},
       "  020-1234567  A.B. de Vries, Dorpsstraat 12 a, 1234AB Amsterdam"},
      {"a number of 13 characters or more runs into the name",
       {.type = "m", .areaCode = "06123", .localNumber = "45678901", .surname = "Bakker"},
       "m 06123-45678901Bakker"},
      {"a number of exactly 13 characters",
       {.type = "f", .areaCode = "0123", .localNumber = "45678901", .surname = "Smit"},
       "f 0123-45678901Smit"},
      {"an empty type code leaves column 1 out",
       {.type = "", .areaCode = "020", .localNumber = "1234567", .surname = "Vries"},
       " 020-1234567  Vries"},
      {"no area code: no dash",
       {.type = "t", .localNumber = "112", .surname = "Alarm"},
       "t 112          Alarm"},
      {"empty surname with a company",
       {.areaCode = "020", .localNumber = "1234567", .company = "Bakkerij Hoek"},
       "  020-1234567  , Bakkerij Hoek"},
      {"company after the name",
       {.areaCode = "020", .localNumber = "1234567", .initials = "P.", .surname = "Hoek",
        .company = "Bakkerij"},
       "  020-1234567  P. Hoek, Bakkerij"},
      {"house number 0 suppresses the postfix",
       {.areaCode = "020", .localNumber = "1234567", .surname = "Vries", .street = "Kerkweg",
        .housenumber = 0, .postfix = "bis", .town = "Ede"},
       "  020-1234567  Vries, Kerkweg, Ede"},
      {"a house number without postfix",
       {.areaCode = "020", .localNumber = "1234567", .surname = "Vries", .street = "Kerkweg",
        .housenumber = 7},
       "  020-1234567  Vries, Kerkweg 7"},
      {"an empty street suppresses number and postfix",
       {.areaCode = "020", .localNumber = "1234567", .surname = "Vries", .housenumber = 5,
        .postfix = "a", .postalcode = "1234AB", .town = "Ede"},
       "  020-1234567  Vries, 1234AB Ede"},
      {"an empty town suppresses the postal code",
       {.areaCode = "020", .localNumber = "1234567", .surname = "Vries", .street = "Kerkweg",
        .housenumber = 5, .postalcode = "1234AB"},
       "  020-1234567  Vries, Kerkweg 5"},
      {"a town without postal code",
       {.areaCode = "020", .localNumber = "1234567", .surname = "Vries", .town = "Ede"},
       "  020-1234567  Vries, Ede"},
      {"no number at all",
       {.surname = "Vries"},
       "               Vries"},
  };
  for (const MainLineCase& c : kCases) {
    // Made anew for each case, so that its count starts at 0.
    FakeInfoLines none;
    EXPECT_EQ(Write(c.values, none, false), c.expected) << c.what;
    // One call is needed to find out that no "..." is due, and a second would be superfluous.
    EXPECT_EQ(none.nextCalls, 1) << c.what;
  }
}

TEST(PlainWriter, MarksInfoRecordsWithoutShowInfo) {
  const Texts t{.areaCode = "020", .localNumber = "1234567", .surname = "Vries", .town = "Ede"};
  FakeInfoLines info({{"0201112222", 3, "fax"}, {"", 0, "Zie ook"}});
  EXPECT_EQ(Write(t, info, false), "  020-1234567  Vries, Ede...");
  // Two records are present, but the first one already decides that "..." is written, so the
  // second is never asked for.
  EXPECT_EQ(info.nextCalls, 1);

  FakeInfoLines none;
  // With showInfo on and no records the line stays as it is, without "..." and without a newline.
  EXPECT_EQ(Write(t, none, true), "  020-1234567  Vries, Ede");
}

// One info record and the line it must give. The record only points at its texts, so a remark
// built at run time has to outlive the case.
struct InfoLineCase {
  const char* what;
  InfoRecord record;
  std::string expected;  // the info line, without its leading "\n"
};

TEST(PlainWriter, InfoLines) {
  // These lengths lie around the end of the leader. With 49 the indent and remark fill 15 + 49 =
  // 64 columns and the number still starts in column 68; with 50 the sum of 65 is padded to 66 and
  // the number moves to column 70.
  const std::string remark49(49, 'r');
  const std::string remark50(50, 'r');
  const std::string remark60(60, 'r');
  // A blank, the type code and a blank follow the leader, so a record with a blank type code shows
  // three blanks before its number. A remark that merely begins with fax gets code f but is kept,
  // since the writer empties only an exact match: "fax thuis" gives 15 + 9 = 24 columns and 20
  // pairs.
  const InfoLineCase kCases[] = {
      {"remark of 4: a space, then 22 pairs", {"0201112222", 3, "Werk"},
       Spaces(15) + "Werk" + " " + Pairs(22) + "   020-1112222"},
      {"remark of 5: no fill, 22 pairs", {"0201112222", 3, "Thuis"},
       Spaces(15) + "Thuis" + Pairs(22) + "   020-1112222"},
      {"remark of 49: neither fill nor leader", {"0201112222", 3, remark49.c_str()},
       Spaces(15) + remark49 + "   020-1112222"},
      {"remark of 50: a space and no leader", {"0201112222", 3, remark50.c_str()},
       Spaces(15) + remark50 + " " + "   020-1112222"},
      {"remark of 60: a space, then the number", {"0201112222", 3, remark60.c_str()},
       Spaces(15) + remark60 + " " + "   020-1112222"},
      {"exactly fax: emptied, dot in column 16, 24 pairs", {"0201112222", 3, "fax"},
       Spaces(15) + "." + Pairs(24) + " f 020-1112222"},
      {"exactly mobiele telefoon: emptied", {"0612345678", 2, "mobiele telefoon"},
       Spaces(15) + "." + Pairs(24) + " m 06-12345678"},
      {"an empty remark with a number", {"0201112222", 3, ""},
       Spaces(15) + "." + Pairs(24) + "   020-1112222"},
      {"a remark that begins with fax is kept", {"0201112222", 3, "fax thuis"},
       Spaces(15) + "fax thuis" + Pairs(20) + " f 020-1112222"},
      {"Fax with a capital is no fax", {"0201112222", 3, "Fax"},
       Spaces(15) + "Fax" + Pairs(23) + "   020-1112222"},
      {"no number: only the remark", {"", 0, "Zie ook Jansen"}, Spaces(15) + "Zie ook Jansen"},
      {"no number and no remark", {"", 0, ""}, Spaces(15)},
      {"area-code length 0: the whole number, no dash", {"112", 0, "Alarm"},
       Spaces(15) + "Alarm" + Pairs(22) + "   112"},
  };
  const Texts t{.areaCode = "020", .localNumber = "1234567", .surname = "Vries"};
  for (const InfoLineCase& c : kCases) {
    FakeInfoLines info({c.record});
    EXPECT_EQ(Write(t, info, true), "  020-1234567  Vries\n" + c.expected) << c.what;
    // The first call selects the record and the second ends the loop.
    EXPECT_EQ(info.nextCalls, 2) << c.what;
  }
}

TEST(PlainWriter, NumbersOfInfoLinesStartInColumn68) {
  // The lengths run from 0 to 6, so both odd and even starting columns occur, and "fax" adds a
  // remark that the writer empties.
  const char* const kRemarks[] = {"", "a", "ab", "abc", "fax", "Werk", "Thuis", "mobiel"};
  for (const char* remark : kRemarks) {
    FakeInfoLines info({{"0201112222", 3, remark}});
    std::string text = Write({.surname = "X"}, info, true);
    // The writer puts a newline before each info line and none at the end, so what follows the
    // first newline is the whole info line.
    std::string line = text.substr(text.find('\n') + 1);
    // 67 columns precede the number and 020-1112222 has 11 characters. This is an ASSERT because
    // substr(67) and the indexing below rely on that length.
    ASSERT_EQ(line.size(), 67u + 11u) << remark;
    EXPECT_EQ(line.substr(67), "020-1112222") << remark;
    // The leader's dots stand in even columns only (column = index + 1).
    for (std::size_t i = 15 + std::string(remark).size(); i < 64; ++i) {
      if (line[i] == '.') {
        EXPECT_EQ((i + 1) % 2, 0u) << remark << " at column " << i + 1;
      }
    }
  }
}

// The middle record has no number and stops after its remark. The line after it still starts
// afresh, because each info line begins with its own newline.
TEST(PlainWriter, EveryInfoRecordGetsItsLine) {
  FakeInfoLines info({{"0201112222", 3, "fax"}, {"", 0, "Zie ook"}, {"0612345678", 2, "Werk"}});
  EXPECT_EQ(Write({.surname = "Vries"}, info, true),
            Spaces(15) + "Vries\n" + Spaces(15) + "." + Pairs(24) + " f 020-1112222\n" +
                Spaces(15) + "Zie ook\n" + Spaces(15) + "Werk " + Pairs(22) + "   06-12345678");
  // Three calls deliver a record and the fourth finds none left.
  EXPECT_EQ(info.nextCalls, 4);
}

}  // namespace
