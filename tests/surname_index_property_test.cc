// The surname index (subname.idx) against a plain model: on many random
// subscriber files, a read by surname, by a prefix of it (letters folded or
// not) and by surname with initials must deliver exactly the records that a
// linear scan with the same conditions finds, in file order, whether the
// index is there or not. Surnames are drawn from few letters in both cases,
// so that keys share their folded form, prefixes and first bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/latin1_case.h"
#include "table/schemas.h"
#include "table/storage_test_support.h"

namespace {

using storage_test::Line;
using storage_test::ReadAll;
using storage_test::Record;
using storage_test::ScratchDirectory;

namespace sf = subscriber_field;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kFileCount = 150;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kFileCount = 150;
#else
constexpr int kFileCount = 1000;
#endif
#else
constexpr int kFileCount = 1000;
#endif

std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) c = static_cast<char>(FoldLatin1(static_cast<unsigned char>(c)));
  return folded;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Uniform(1, 100) <= percent; }
  // Few letters, both cases and accented, so that texts collide when folded.
  std::string Name(int maxLength) {
    static const char kLetters[] = "aAbB\xe9\xc9 -\xdf";
    std::string s;
    for (int i = Uniform(0, maxLength); i > 0; --i) s += kLetters[Uniform(0, sizeof kLetters - 2)];
    return s;
  }
  // The text with each letter's case changed now and then.
  std::string Recased(const std::string& text) {
    std::string s = text;
    for (char& c : s) {
      if (!Chance(30)) continue;
      const unsigned char u = static_cast<unsigned char>(c);
      if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 32);
      else if (u >= 'A' && u <= 'Z') c = static_cast<char>(u + 32);
      else if (u == 0xe9) c = '\xc9';
      else if (u == 0xc9) c = '\xe9';
    }
    return s;
  }

 private:
  std::mt19937 random_;
};

// A subscriber file of `count` records and, unless withIndex is false, its
// subname.idx as zbtool writes it: the folded Surname and the offset, sorted
// on the key, rows of one key in file order.
std::vector<Record> WriteDirectory(Generator& g, const ScratchDirectory& dir, int count,
                                   int nameLength, bool withIndex) {
  std::vector<Record> records;
  std::vector<std::int64_t> offsets;
  std::string file;
  if (g.Chance(50)) {
    SubscriberTable schema;
    for (std::uint32_t i = 0; i < schema.FieldCount(); ++i) {
      file += (i > 0 ? "\t" : "") + std::string(schema.FieldAt(i).name);
    }
    file += "\r\n";
  }
  for (int n = 0; n < count; ++n) {
    Record r(sf::kCount);
    r[sf::kSubscriberId] = std::to_string(n + 1);
    r[sf::kPhone] = "020" + std::to_string(1000000 + g.Uniform(0, 999999));
    r[sf::kAreaCodeLen] = "3";
    r[sf::kSurname] = g.Name(nameLength);
    r[sf::kInitials] = g.Chance(50) ? "A." : (g.Chance(50) ? "a.B." : "");
    r[sf::kNumberType] = "t";
    // Records of different lengths, so that the offsets do not ascend by a step.
    r[sf::kCompany] = std::string(static_cast<std::size_t>(g.Uniform(0, 50)), 'x');
    r[sf::kStreetOverride] = std::string(static_cast<std::size_t>(g.Uniform(0, 40)), 's');
    offsets.push_back(static_cast<std::int64_t>(file.size()));
    file += Line(r);
    records.push_back(r);
  }
  dir.Write("subscriber.txt", file);
  std::filesystem::remove(dir.Path() / "subname.idx");
  if (withIndex) {
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return Folded(records[a][sf::kSurname]) < Folded(records[b][sf::kSurname]);
    });
    std::string index = g.Chance(50) ? "Key\tOffset\r\n" : "";
    for (std::size_t i : order) {
      index += Line({Folded(records[i][sf::kSurname]), std::to_string(offsets[i])});
    }
    dir.Write("subname.idx", index);
  }
  return records;
}

struct Query {
  FilterKind kind;  // on Surname: kEquals, kPrefix or kFoldedPrefix
  std::string value;
  std::string initials;  // a folded prefix of Initials too, unless empty
};

// The model: every record that meets the query, in file order.
std::vector<Record> Scan(const std::vector<Record>& records, const Query& q) {
  std::vector<Record> hits;
  for (const Record& r : records) {
    const std::string& surname = r[sf::kSurname];
    bool match = q.kind == FilterKind::kEquals   ? surname == q.value
                 : q.kind == FilterKind::kPrefix ? StartsWith(surname, q.value)
                                                 : StartsWith(Folded(surname), Folded(q.value));
    if (!q.initials.empty()) match = match && StartsWith(Folded(r[sf::kInitials]), Folded(q.initials));
    if (match) hits.push_back(r);
  }
  return hits;
}

std::vector<Record> Read(const Query& q) {
  SubscriberTable table;
  table.Open("r");
  table.SetFilter(q.value.c_str(), sf::kSurname, q.kind);
  if (!q.initials.empty()) table.SetFilter(q.initials.c_str(), sf::kInitials, FilterKind::kFoldedPrefix);
  return ReadAll(table);
}

std::vector<Query> Queries(Generator& g, const std::vector<Record>& records) {
  std::vector<Query> queries;
  for (int i = 0; i < 12; ++i) {
    std::string value = records.empty() || g.Chance(25)
                            ? g.Name(4)
                            : records[static_cast<std::size_t>(
                                  g.Uniform(0, static_cast<int>(records.size()) - 1))][sf::kSurname];
    const int kind = g.Uniform(0, 2);
    if (kind > 0) value = g.Recased(value.substr(0, static_cast<std::size_t>(g.Uniform(0, 3))));
    queries.push_back({kind == 0 ? FilterKind::kEquals
                                 : kind == 1 ? FilterKind::kPrefix : FilterKind::kFoldedPrefix,
                       value, g.Chance(25) ? "a" : ""});
  }
  return queries;
}

TEST(SurnameIndexProperty, MatchesAScanWithAndWithoutTheIndex) {
  Generator g(20261225);
  ScratchDirectory dir;
  for (int n = 0; n < kFileCount; ++n) {
    SCOPED_TRACE("file " + std::to_string(n));
    const int count = g.Chance(5) ? 0 : g.Uniform(1, g.Chance(50) ? 8 : 120);
    std::vector<Record> records = WriteDirectory(g, dir, count, g.Uniform(1, 5), true);
    const std::vector<Query> queries = Queries(g, records);
    std::vector<std::vector<Record>> withIndex;
    for (const Query& q : queries) {
      SCOPED_TRACE("query \"" + q.value + "\" kind " + std::to_string(static_cast<int>(q.kind)));
      withIndex.push_back(Read(q));
      ASSERT_EQ(withIndex.back(), Scan(records, q));
    }
    std::filesystem::remove(dir.Path() / "subname.idx");
    for (std::size_t i = 0; i < queries.size(); ++i) ASSERT_EQ(Read(queries[i]), withIndex[i]);
  }
}

// More rows for a key than a read collects: it scans and finds the same.
TEST(SurnameIndexProperty, AKeyWithMoreRowsThanTheBoundIsScanned) {
  Generator g(7);
  ScratchDirectory dir;
  std::vector<Record> records = WriteDirectory(g, dir, 40000, 1, true);
  for (const Query& q : {Query{FilterKind::kEquals, "a", ""}, Query{FilterKind::kFoldedPrefix, "A", "a"},
                         Query{FilterKind::kPrefix, "\xc9", ""}, Query{FilterKind::kEquals, "", ""}}) {
    SCOPED_TRACE("query \"" + q.value + "\"");
    ASSERT_EQ(Read(q), Scan(records, q));
  }
}

// A file larger than the block cache holds whole: its records are read
// straight from the file, several offsets close together in one read.
TEST(SurnameIndexProperty, MatchesAScanOnAFileReadDirectly) {
  Generator g(11);
  ScratchDirectory dir;
  std::vector<Record> records = WriteDirectory(g, dir, 30000, 3, true);
  ASSERT_GT(std::filesystem::file_size(dir.Path() / "subscriber.txt"), 2u << 20);
  for (const Query& q : Queries(g, records)) {
    SCOPED_TRACE("query \"" + q.value + "\"");
    ASSERT_EQ(Read(q), Scan(records, q));
  }
}

}  // namespace
