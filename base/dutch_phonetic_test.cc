/*
 * Tests the phonetic key from three sides: pairs of names whose keys must be equal or different,
 * exact keys for chosen rules, and the cut at the buffer size. The first two go through Key, which
 * also checks the returned length; the last calls DutchPhoneticKey directly, because it looks at
 * the buffer itself.
 */
#include "base/dutch_phonetic.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string Key(const char* name) {
  // The returned length must match the position of the zero byte; a mismatch is reported with the
  // name, and the test goes on.
  char key[kPhoneticKeySize];
  std::size_t length = DutchPhoneticKey(name, std::strlen(name), key);
  EXPECT_EQ(length, std::strlen(key)) << name;
  return key;
}

// Names that sound alike must meet; names that do not must stay apart.
TEST(DutchPhoneticKey, PairsMeetAndNonPairsStayApart) {
  struct Case { const char* a; const char* b; bool same; };
  // For example, "Meijer", "Meyer" and "Meier" all become "myer", through "eij", "ey" and "ei".
  // "Smit" and "Schmit" stay apart because "sch" before another letter gives "sg", making "sgmit".
  const Case kCases[] = {
      {"Jansen", "Janssen", true},
      {"Jansen", "Jansens", true},
      {"Janssen", "Janssens", true},
      {"de Vries", "de Fries", true},
      {"de Vries", "Vries", true},
      {"Vries", "DE VRIES", true},
      {"Dijkstra", "Dykstra", true},
      {"Dijkstra", "Deikstra", true},
      {"Meijer", "Meyer", true},
      {"Meijer", "Meier", true},
      {"Bakker", "Backer", true},
      {"Smit", "Smid", true},
      {"Smit", "Smith", true},
      {"Visser", "Fisser", true},
      {"Bosch", "Bos", true},
      {"Claassen", "Klaasen", true},
      {"Thijssen", "Tijssen", true},
      {"Rembrandt", "Rembrant", true},
      {"van 't Hek", "Hek", true},
      {"M\xfcller", "Muller", true},
      {"Ma\xdf", "Mass", true},
      {"Jansen", "Jonsen", false},
      {"de Vries", "de Vos", false},
      {"Dijkstra", "Dekker", false},
      {"Bakker", "Becker", false},
      {"Mulder", "Molder", false},
      {"Jansen", "Jan", false},
      {"Smit", "Schmit", false},
      // A prefix alone is the name itself, not left out.
      {"de", "", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Key(c.a) == Key(c.b), c.same) << c.a << " [" << Key(c.a) << "] / " << c.b << " ["
                                            << Key(c.b) << "]";
  }
}

TEST(DutchPhoneticKey, KeysOfTheRules) {
  struct Case { const char* name; const char* key; };
  // "Janssens" shows the order of the steps: the double s collapses to give "jansens", then the
  // ending "ns" loses its s. In "'t" the prefix stays, as no word follows it.
  const Case kCases[] = {
      {"Dijkstra", "dykstra"}, {"de Vries", "fris"}, {"Janssens", "jansen"},
      {"Bosch", "bos"},        {"Schouten", "sgauten"}, {"Cevat", "sefat"},
      {"Xander", "ksander"},   {"", ""},             {"'t", "t"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Key(c.name), c.key) << c.name;
}

TEST(DutchPhoneticKey, ALongNameIsCutToTheKeySize) {
  std::string name(500, 'a');
  // Alternating letters keep the run rule from collapsing the name to a single code, so the key
  // really reaches its limit of 63 bytes.
  for (std::size_t i = 0; i < name.size(); i += 2) name[i] = 'b';
  char key[kPhoneticKeySize];
  EXPECT_EQ(DutchPhoneticKey(name.data(), name.size(), key), kPhoneticKeySize - 1);
  EXPECT_EQ(key[kPhoneticKeySize - 1], '\0');
}

}  // namespace
