/*
 * Checks the fold over all 256 byte values, then the functions built on it against small tables of
 * cases. A failed check prints the byte or the texts concerned.
 */
#include "base/latin1_case.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// The whole table against its definition, byte by byte.
TEST(Latin1CaseTest, FoldsCapitalsOnly) {
  for (int c = 0; c < 256; ++c) {
    bool capital = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
    int expected = capital ? c + 0x20 : c;
    EXPECT_EQ(FoldLatin1(static_cast<unsigned char>(c)), expected) << c;
  }
}

TEST(Latin1CaseTest, OtherCase) {
  struct Case { unsigned char c; bool other; };
  // 0xF7 lies 0x20 above 0xD7, so the two signs would pass for a pair if the ranges did not leave
  // them out.
  const Case kCases[] = {{'a', true},  {'Z', true},   {0xFC, true},  {0xDC, true},  {'1', false},
                         {'%', false}, {0xDF, false}, {0xFF, false}, {0xF7, false}, {0xD7, false}};
  for (const Case& c : kCases) EXPECT_EQ(HasOtherCase(c.c), c.other) << int{c.c};
}

TEST(Latin1CaseTest, PrefixAndContains) {
  struct Case { const char* text; const char* needle; bool prefix; bool contains; };
  // For "kkr" in "Bakker", start 2 matches two bytes and then fails on e against r; start 3 is the
  // last that leaves room.
  const Case kCases[] = {
      {"Jansen", "jan", true, true},      {"Jansen", "SEN", false, true},
      {"M\xfcller", "m\xdc", true, true}, {"Jan", "Jansen", false, false},
      {"Jansen", "", true, true},         {"", "a", false, false},
      {"Bakker", "akk", false, true},     {"Bakker", "kkr", false, false},
  };
  for (const Case& c : kCases) {
    std::size_t n = std::strlen(c.text);
    EXPECT_EQ(StartsWithFolded(c.text, n, c.needle), c.prefix) << c.text << " " << c.needle;
    EXPECT_EQ(ContainsFolded(c.text, n, c.needle), c.contains) << c.text << " " << c.needle;
  }
}

}  // namespace
