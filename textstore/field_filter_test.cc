#include "textstore/field_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/dutch_phonetic.h"
#include "base/latin1_case.h"

namespace {

// The sound-key test remembers keys per thread: over more names than it
// keeps, repeated in random order on two threads at once, every answer is
// the one of the key computed afresh.
TEST(FieldFilter, SoundKeysRememberedPerThreadGiveTheKeyComputedAfresh) {
  std::vector<std::string> names;
  for (const char* stem : {"Jansen", "Janssen", "de Vries", "Fries", "Dijkstra", "Deikstra"}) {
    for (int i = 0; i < 100; ++i) names.push_back(stem + std::string(1, static_cast<char>('a' + i % 26)) +
                                                  std::string(static_cast<std::size_t>(i / 26), 'e'));
  }
  names.push_back(std::string(70, 'a'));  // longer than a remembered name
  char target[kPhoneticKeySize];
  DutchPhoneticKey("Jansena", 7, target);
  auto check = [&](unsigned seed, int* wrong) {
    std::mt19937 random(seed);
    for (int i = 0; i < 20000; ++i) {
      const std::string& name = names[random() % names.size()];
      char key[kPhoneticKeySize];
      DutchPhoneticKey(name.data(), name.size(), key);
      bool expected = std::string(key) == target;
      if (FieldFilterPasses(FilterKind::kPhonetic, target, nullptr, name.data(), name.size()) !=
          expected) {
        ++*wrong;
      }
    }
  };
  int wrongA = 0, wrongB = 0;
  std::thread other(check, 1u, &wrongB);
  check(2u, &wrongA);
  other.join();
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);
}

// The text looked for in the remarks and the names (-g): where it is found,
// and where not, letters of either case by the fixed ISO-8859-1 table.
TEST(FoldedNeedle, FindsTheTextWithLettersOfEitherCase) {
  struct Case {
    const char* needle;
    std::string text;
    bool found;
  };
  const Case kCases[] = {
      {"huisarts", "Spoed: HUISARTS", true},
      {"HuisArts", "huisartsenpost", true},
      {"huisarts", "huisart", false},
      {"huisarts", "huis arts", false},
      {"s", "Spoed", true},
      {"\xE9\xE9n", "\xC9\xC9N", true},          // accented capitals fold to small letters
      {"\xC9", "e", false},                      // but their accent stays
      {"\xF7", "\xD7", false},                   // division and multiplication signs: no case
      {"\xFF", "\xDF", false},                   // y with diaeresis and sharp s: no capital
      {"a", std::string("x\0A", 3), true},       // a byte 0 is an ordinary byte
      {"", "", true},
      {"", "x", true},
      {"x", "", false},
      {"ab", std::string(40, 'a') + "AB", true},  // at the last place, past the 16-byte steps
      {"ab", std::string(40, 'a') + "A", false},
      {"abcab", std::string(33, 'b') + "ABCAB" + std::string(20, 'c'), true},
  };
  for (const Case& c : kCases) {
    // The text alone in its own block: a byte read past its end shows under
    // the address sanitizer.
    std::vector<char> text(c.text.begin(), c.text.end());
    EXPECT_EQ(FoldedNeedle(c.needle).FoundIn(text.data(), text.size()), c.found)
        << c.needle << " in " << c.text;
  }
  EXPECT_TRUE(FoldedNeedle().FoundIn(nullptr, 0));
}

// Against the plain search, ContainsFolded, on random texts of every length
// up to a few 16-byte steps, from bytes that fold to each other and bytes
// that do not.
TEST(FoldedNeedle, FindsWhatThePlainSearchFinds) {
  const char alphabet[] = {'a', 'A', 'b', 'B', '\xE9', '\xC9', '\0', '\xD7', '\xF7', '\xFF', '\xDF', '\t'};
  std::mt19937 random(7);
  auto pick = [&] { return alphabet[random() % sizeof alphabet]; };
  int wrong = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string needle;
    const std::size_t needleLength = 1 + random() % 4;
    while (needle.size() < needleLength) {
      char c = pick();
      if (c != '\0') needle += c;
    }
    std::vector<char> text(random() % 70);
    for (char& c : text) c = pick();
    const bool expected = ContainsFolded(text.data(), text.size(), needle.c_str());
    if (FoldedNeedle(needle.c_str()).FoundIn(text.data(), text.size()) != expected) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
