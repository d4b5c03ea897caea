#include "search/name_search.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Every reading of text, "surname|initials" each ("-" for none).
std::vector<std::string> Readings(const char* text, std::size_t surnameLength = 60,
                                  std::size_t initialsLength = 40) {
  NameReadings readings(text, surnameLength, initialsLength);
  std::vector<std::string> out;
  NameSearch name;
  while (readings.Next(&name) && out.size() < 20) {
    out.push_back(std::string(name.surname != nullptr ? name.surname : "-") + "|" +
                  (name.initials != nullptr ? name.initials : "-"));
  }
  return out;
}

TEST(NameReadings, TheWholeNameThenTheLongestSurnameFirst) {
  struct Case { const char* text; std::vector<std::string> readings; };
  const Case kCases[] = {
      {"Jansen", {"Jansen|-"}},
      {"Jansen P.W.", {"Jansen P.W.|-", "Jansen|P.W."}},
      {"Jansen PW.", {"Jansen PW.|-", "Jansen|PW."}},
      {"Jansen Th", {"Jansen Th|-", "Jansen|Th."}},
      // Initials may hold blanks: each blank before initials is a reading.
      {"Jansen P W", {"Jansen P W|-", "Jansen P|W.", "Jansen|P.W."}},
      {"Jansen P. W.", {"Jansen P. W.|-", "Jansen P.|W.", "Jansen|P.W."}},
      // Surnames with one and with two blanks.
      {"Jansen-de Boer I.", {"Jansen-de Boer I.|-", "Jansen-de Boer|I."}},
      {"Heemskerck van Beest J.", {"Heemskerck van Beest J.|-", "Heemskerck van Beest|J."}},
      {"Jansen van Dam A.",
       {"Jansen van Dam A.|-", "Jansen van Dam|A.", "Jansen van|Dam.A.", "Jansen|van.Dam.A."}},
      // Letters only, of one to three each; a surname ends in no blank.
      {"Jansen Pietje", {"Jansen Pietje|-"}},
      {"Jansen P1", {"Jansen P1|-"}},
      {"Jansen  P", {"Jansen  P|-", "Jansen|P."}},
      {"Jansen ", {"Jansen |-"}},
      {" P", {" P|-"}},
      {"", {"|-"}},
      {"M\xfcller \xc9.", {"M\xfcller \xc9.|-", "M\xfcller|\xc9."}},
  };
  for (const Case& c : kCases) EXPECT_EQ(Readings(c.text), c.readings) << c.text;
  EXPECT_EQ(Readings(nullptr), std::vector<std::string>{"-|-"});
}

// A reading that cannot fit the fields is left out; a text that fits in no
// reading is given whole, for the surname filter to refuse.
TEST(NameReadings, OnlyReadingsThatFitTheFields) {
  struct Case {
    const char* text;
    std::size_t surnameLength, initialsLength;
    std::vector<std::string> readings;
  };
  const Case kCases[] = {
      {"Jansen P.W.", 11, 40, {"Jansen P.W.|-", "Jansen|P.W."}},
      {"Jansen P.W.", 10, 40, {"Jansen|P.W."}},
      // Initials that fill the field without their final dot, as stored.
      {"Jansen P.W.", 10, 3, {"Jansen|P.W"}},
      {"Jansen P.W.", 10, 2, {"Jansen P.W.|-"}},
      {"Jansen P.W.", 5, 40, {"Jansen P.W.|-"}},
      {"Jansen P W", 8, 40, {"Jansen P|W.", "Jansen|P.W."}},
      {"Jansen P W", 7, 40, {"Jansen|P.W."}},
      {"Jansen P W", 7, 2, {"Jansen P W|-"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Readings(c.text, c.surnameLength, c.initialsLength), c.readings)
        << c.text << " " << c.surnameLength << " " << c.initialsLength;
  }
  // At the field's own length: a 60-byte surname with initials.
  const std::string surname(60, 'x');
  EXPECT_EQ(Readings((surname + " W.E.M.").c_str()),
            std::vector<std::string>{surname + "|W.E.M."});
  EXPECT_EQ(Readings((surname + "x W.").c_str()),
            std::vector<std::string>{surname + "x W.|-"});
}

TEST(ReadPatternArgument, TheFirstWordThenInitials) {
  struct Case { const char* text; const char* pattern; const char* initials; };
  const Case kCases[] = {
      {"^Jans", "^Jans", nullptr},
      {"^Jans P", "^Jans", "P."},
      {"^Jans  P W", "^Jans", "P.W."},
      {"^Jans ", "^Jans", nullptr},
      // Not initials: a filter that nothing passes.
      {"^Jans de Boer", "^Jans", "\x01"},
  };
  for (const Case& c : kCases) {
    char pattern[256];
    NameSearch name;
    ReadPatternArgument(c.text, pattern, &name);
    EXPECT_STREQ(pattern, c.pattern) << c.text;
    EXPECT_EQ(name.surname, nullptr) << c.text;
    if (c.initials == nullptr) {
      EXPECT_EQ(name.initials, nullptr) << c.text;
    } else {
      EXPECT_STREQ(name.initials, c.initials) << c.text;
    }
  }
}

}  // namespace
