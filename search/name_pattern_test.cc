#include "search/name_pattern.h"

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/fail.h"

namespace {

TEST(NamePattern, MatchesBytesAnywhereInTheName) {
  struct Case { const char* pattern; const char* name; bool matches; };
  const Case kCases[] = {
      {"ans", "Jansen", true},      {"^ans", "Jansen", false},   {"sen$", "Jansen", true},
      {"jansen", "Jansen", false},  {"(?i)jansen", "Jansen", true},
      // One byte is one character: no UTF-8 reading of ISO-8859-1 names.
      {"^M.ller$", "M\xfcller", true}, {"^.$", "\xfc", true}, {"\xfc", "M\xfcller", true},
      {"^$", "", true},
  };
  for (const Case& c : kCases) {
    NamePattern pattern(c.pattern);
    EXPECT_EQ(pattern.Matches(c.name, std::strlen(c.name)), c.matches) << c.pattern << " " << c.name;
    // The same answer on another thread, with that thread's match data.
    bool onThread = !c.matches;
    std::thread([&] { onThread = pattern.MayMatch(c.name, std::strlen(c.name)); }).join();
    EXPECT_EQ(onThread, c.matches) << c.pattern << " " << c.name;
  }
  // Only the given bytes count: a name cut short does not match past its end.
  NamePattern pattern("sen");
  EXPECT_FALSE(pattern.Matches("Jansen", 4));
}

// A match the library gives up on is no match and no name passed over: the
// pattern remembers the first such name and raises its error when asked;
// the threads' test lets such a name through to it.
TEST(NamePattern, AMatchTooHeavyIsAnErrorAndMayMatch) {
  const std::string name = std::string(47, 'a') + "!";
  NamePattern pattern("(a|aa)+$");
  EXPECT_TRUE(pattern.MayMatch(name.data(), name.size()));
  EXPECT_FALSE(pattern.GaveUp());
  pattern.RaiseIfGaveUp();
  EXPECT_FALSE(pattern.Matches(name.data(), name.size()));
  EXPECT_TRUE(pattern.GaveUp());
  // A later name, light or heavy, changes nothing of what is reported.
  EXPECT_TRUE(pattern.Matches("aa", 2));
  const std::string other = std::string(46, 'a') + "?";
  EXPECT_FALSE(pattern.Matches(other.data(), other.size()));
  std::string message;
  try {
    pattern.RaiseIfGaveUp();
  } catch (const FatalError& error) {
    message = error.Text();
  }
  EXPECT_EQ(message, "Reguliere expressie \"(a|aa)+$\" te zwaar voor " + name);
}

// Names are bytes: a pattern that would read them as UTF-8 characters is
// refused when it is compiled, not when a name is not UTF-8.
TEST(NamePattern, ACharacterModeIsRefused) {
  struct Case { const char* pattern; const char* message; };
  const Case kCases[] = {
      {"(*UTF)^M.ller",
       "Reguliere expressie \"(*UTF)^M.ller\" vraagt om (*UTF), maar namen worden als bytes "
       "vergeleken (ISO-8859-1)"},
      {"(*UCP)\\w",
       "Reguliere expressie \"(*UCP)\\w\" vraagt om (*UCP), maar namen worden als bytes "
       "vergeleken (ISO-8859-1)"},
  };
  for (const Case& c : kCases) {
    std::string message;
    try {
      NamePattern pattern(c.pattern);
    } catch (const FatalError& error) {
      message = error.Text();
    }
    EXPECT_EQ(message, c.message) << c.pattern;
  }
}

TEST(NamePattern, ABadExpressionIsAClearError) {
  std::string message;
  try {
    NamePattern pattern("Jan(sen");
  } catch (const FatalError& error) {
    message = error.Text();
  }
  EXPECT_EQ(message, "Ongeldige reguliere expressie \"Jan(sen\": missing closing parenthesis (bij positie 7)");
}

}  // namespace
