// The sorted search and the index lookup against a plain model: on many
// random sorted files they must deliver exactly the records that a scan with
// the same filters delivers, in the same order, and the search must leave the
// file just after the first match. Record lengths run from a few bytes up to
// each schema's longest, so the cases where records are long compared with
// the search's 256-byte window are met often.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "table/schemas.h"
#include "table/storage_test_support.h"
#include "textstore/record_file.h"
#include "textstore/sorted_search.h"

namespace {

using storage_test::Line;
using storage_test::ReadAll;
using storage_test::Record;
using storage_test::ScratchDirectory;
using storage_test::TestLayout;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kFileCount = 300;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kFileCount = 300;
#else
constexpr int kFileCount = 2500;
#endif
#else
constexpr int kFileCount = 2500;
#endif

enum class Kind { Town, Info, Subscriber, Index };

std::unique_ptr<Table> MakeTable(Kind kind) {
  switch (kind) {
    case Kind::Town: return std::make_unique<TownTable>();
    case Kind::Info: return std::make_unique<InfoTable>();
    case Kind::Subscriber: return std::make_unique<SubscriberTable>();
    case Kind::Index: break;
  }
  return std::make_unique<IndexTable>();
}

const char* FileOf(Kind kind) {
  switch (kind) {
    case Kind::Town: return "town.txt";
    case Kind::Info: return "info.txt";
    case Kind::Subscriber: return "subscriber.txt";
    case Kind::Index: break;
  }
  return "strname.idx";
}

void OpenTable(Table& table, Kind kind) {
  if (kind == Kind::Index) {
    static_cast<IndexTable&>(table).OpenIndex("strname", "r");
  } else {
    table.Open("r");
  }
}

// A number as SetNumberFilter writes it: 0 is the empty text.
std::string NumberText(std::int64_t n) { return n == 0 ? "" : std::to_string(n); }

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::int64_t Number(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
  }
  bool Chance(int percent) { return Uniform(1, 100) <= percent; }

  // A field text of the given kind: no TAB, LF or byte 0; a CR now and then.
  std::string Text(std::uint32_t maxLength, int lengthProfile) {
    std::uint32_t n;
    switch (lengthProfile) {
      case 0: n = static_cast<std::uint32_t>(Uniform(0, std::min<int>(3, maxLength))); break;
      case 1: n = maxLength; break;
      default: n = static_cast<std::uint32_t>(Uniform(0, static_cast<int>(maxLength))); break;
    }
    static const char kAlphabet[] = "abcXYZ 09|\r\x01\xe9\xff";
    std::string s;
    for (std::uint32_t i = 0; i < n; ++i) s += kAlphabet[Uniform(0, sizeof kAlphabet - 2)];
    return s;
  }
  std::string Digits(std::uint32_t maxLength) {
    int n = Uniform(1, static_cast<int>(maxLength));
    std::string s(1, static_cast<char>('1' + Uniform(0, 8)));
    for (int i = 1; i < n; ++i) s += static_cast<char>('0' + Uniform(0, 9));
    return s;
  }

 private:
  std::mt19937 random_;
};

struct Fixture {
  Kind kind;
  std::uint32_t keyField = 0;
  std::vector<Record> records;
  std::vector<std::int64_t> offsets;  // of each record's line
  std::vector<std::string> keys;      // distinct keys, ascending
  std::vector<std::string> absent;    // key values with no record
  std::vector<std::string> phones;    // phone values used, for the index lookup
};

// A sorted file of random records for the kind, written to the directory,
// with a phone index beside it for the two phone tables.
Fixture MakeFixture(Generator& g, const ScratchDirectory& dir) {
  Fixture f;
  f.kind = static_cast<Kind>(g.Uniform(0, 3));
  std::unique_ptr<Table> table = MakeTable(f.kind);
  const std::uint32_t fieldCount = table->FieldCount();
  const bool numericKey = table->FieldAt(f.keyField).numeric != 0;
  const std::uint32_t keyLength = table->FieldAt(f.keyField).maxLength;

  // Distinct keys in ascending order, each with a run of records.
  std::set<std::int64_t> numbers;
  std::set<std::string> texts;
  int keyCount = g.Chance(10) ? 0 : g.Uniform(1, g.Chance(50) ? 6 : 60);
  std::int64_t limit = 1;
  for (std::uint32_t i = 1; numericKey && i < keyLength; ++i) limit *= 10;
  std::int64_t spread = g.Chance(50) ? 3 * keyCount + 3 : limit - 1;
  for (int i = 0; i < keyCount; ++i) {
    if (numericKey) {
      numbers.insert(g.Number(-spread, spread));
    } else {
      texts.insert(g.Text(keyLength, 2));
    }
  }
  if (numericKey) {
    for (std::int64_t n : numbers) f.keys.push_back(NumberText(n));
    std::int64_t low = numbers.empty() ? 0 : *numbers.begin();
    std::int64_t high = numbers.empty() ? 0 : *numbers.rbegin();
    for (std::int64_t candidate : {low - 1, high + 1, low + 1, (low + high) / 2, high - 1}) {
      std::string text = NumberText(candidate);
      if (numbers.count(candidate) == 0 && text.size() <= keyLength) f.absent.push_back(text);
    }
  } else {
    f.keys.assign(texts.begin(), texts.end());
    for (std::string candidate : {std::string(), std::string("\xff\xff"), std::string("b")}) {
      if (texts.count(candidate) == 0) f.absent.push_back(candidate);
    }
    for (const std::string& k : f.keys) {
      if (!k.empty() && texts.count(k.substr(0, k.size() - 1)) == 0) {
        f.absent.push_back(k.substr(0, k.size() - 1));
      }
    }
  }

  int lengthProfile = g.Uniform(0, 2);  // short, longest, or mixed records
  int phoneCount = g.Uniform(1, 4);
  for (int p = 0; p < phoneCount; ++p) f.phones.push_back(g.Digits(10));
  std::string file;
  if (g.Chance(50)) {
    for (std::uint32_t i = 0; i < fieldCount; ++i) {
      file += (i > 0 ? "\t" : "") + std::string(table->FieldAt(i).name);
    }
    file += "\r\n";
  }
  for (const std::string& key : f.keys) {
    int run = g.Chance(20) ? g.Uniform(5, 40) : g.Uniform(1, 3);
    for (int r = 0; r < run; ++r) {
      Record record(fieldCount);
      for (std::uint32_t i = 0; i < fieldCount; ++i) {
        const FieldDef& def = table->FieldAt(i);
        if (i == f.keyField) {
          record[i] = key;
        } else if (def.numeric) {
          record[i] = lengthProfile == 0 ? "" : g.Digits(def.maxLength);
        } else {
          record[i] = g.Text(def.maxLength, lengthProfile == 2 ? g.Uniform(0, 2) : lengthProfile);
        }
      }
      if (f.kind == Kind::Subscriber || f.kind == Kind::Info) {
        std::uint32_t phone = static_cast<PhoneTable&>(*table).PhoneField();
        record[phone] = f.phones[g.Uniform(0, phoneCount - 1)];
      }
      f.offsets.push_back(static_cast<std::int64_t>(file.size()));
      file += Line(record);
      f.records.push_back(record);
    }
  }
  dir.Write(FileOf(f.kind), file);

  if (f.kind == Kind::Subscriber || f.kind == Kind::Info) {
    std::uint32_t phone = static_cast<PhoneTable&>(*table).PhoneField();
    std::vector<std::size_t> order(f.records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return f.records[a][phone] < f.records[b][phone];
    });
    std::string index = g.Chance(50) ? "Key\tOffset\r\n" : "";
    for (std::size_t i : order) index += Line({f.records[i][phone], std::to_string(f.offsets[i])});
    dir.Write(f.kind == Kind::Subscriber ? "subphone.idx" : "infphone.idx", index);
  }
  return f;
}

// The model: every record whose fields equal the filter values, in file order.
std::vector<std::size_t> Scan(const Fixture& f,
                              const std::vector<std::pair<std::uint32_t, std::string>>& filters) {
  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i < f.records.size(); ++i) {
    bool match = true;
    for (const auto& [field, value] : filters) match = match && f.records[i][field] == value;
    if (match) hits.push_back(i);
  }
  return hits;
}

std::vector<Record> RecordsAt(const Fixture& f, const std::vector<std::size_t>& hits) {
  std::vector<Record> records;
  for (std::size_t i : hits) records.push_back(f.records[i]);
  return records;
}

TEST(SortedSearchProperty, MatchesAScanOnRandomSortedFiles) {
  Generator g(20240611);
  ScratchDirectory dir;
  for (int n = 0; n < kFileCount; ++n) {
    SCOPED_TRACE("file " + std::to_string(n));
    Fixture f = MakeFixture(g, dir);
    std::unique_ptr<Table> table = MakeTable(f.kind);
    OpenTable(*table, f.kind);

    std::vector<std::string> values = f.absent;
    for (int q = 0; q < 3 && !f.keys.empty(); ++q) values.push_back(f.keys[g.Uniform(0, f.keys.size() - 1)]);
    if (!f.keys.empty()) {
      values.push_back(f.keys.front());
      values.push_back(f.keys.back());
    }
    for (const std::string& value : values) {
      SCOPED_TRACE("key \"" + value + "\"");
      std::vector<std::size_t> hits = Scan(f, {{f.keyField, value}});

      // The search itself: result, record loaded, position after it.
      {
        TestLayout layout(*table);
        RecordFile file;
        ASSERT_TRUE(file.Open(FileOf(f.kind)));
        bool found = SortedSearch(file, layout.Layout(), f.keyField, value.c_str());
        ASSERT_EQ(found, !hits.empty());
        if (found) {
          EXPECT_EQ(layout.Current(), f.records[hits[0]]);
          EXPECT_EQ(file.Tell(), f.offsets[hits[0]] + static_cast<std::int64_t>(
                                                          Line(f.records[hits[0]]).size()));
        }
      }

      // Through the table: the whole run, and with a second filter a part of it.
      table->ClearFilters();
      table->SetFilter(value.c_str(), f.keyField);
      ASSERT_EQ(ReadAll(*table), RecordsAt(f, hits));
      if (!hits.empty()) {
        std::uint32_t other = table->FieldCount() - 1;
        std::string second = f.records[hits[g.Uniform(0, hits.size() - 1)]][other];
        table->SetFilter(second.c_str(), other);
        ASSERT_EQ(ReadAll(*table), RecordsAt(f, Scan(f, {{f.keyField, value}, {other, second}})));
      }
    }

    // The phone index, against the same model, and its fallback to a scan.
    if (f.kind == Kind::Subscriber || f.kind == Kind::Info) {
      std::uint32_t phone = static_cast<PhoneTable&>(*table).PhoneField();
      std::vector<std::string> phones = f.phones;
      phones.push_back("0000");
      for (const std::string& value : phones) {
        SCOPED_TRACE("phone " + value);
        table->ClearFilters();
        table->SetFilter(value.c_str(), phone);
        ASSERT_EQ(ReadAll(*table), RecordsAt(f, Scan(f, {{phone, value}})));
      }
      std::filesystem::remove(dir.Path() / (f.kind == Kind::Subscriber ? "subphone.idx"
                                                                        : "infphone.idx"));
      table->ClearFilters();
      table->SetFilter(f.phones[0].c_str(), phone);
      ASSERT_EQ(ReadAll(*table), RecordsAt(f, Scan(f, {{phone, f.phones[0]}})));
    }
  }
}

}  // namespace
