#include "textstore/field_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/dutch_phonetic.h"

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

}  // namespace
