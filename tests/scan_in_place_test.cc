// The full scan over files of many read blocks, against a plain model: the
// scan tests its filters on the records where they lie in the read buffer,
// and a record that straddles two blocks is assembled first. Records that
// fail the filters are still checked.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "table/schemas.h"
#include "table/storage_test_support.h"
#include "textstore/record_file.h"

namespace {

using storage_test::FatalMessage;
using storage_test::Line;
using storage_test::Record;
using storage_test::ScratchDirectory;

const char* const kSurnames[] = {"Jansen", "Bakker", "de Vries", "Visser"};

// Subscriber records of random field lengths (empty ones too), enough of
// them to fill several read blocks. A surname is sometimes followed by a
// byte 0 and more bytes, which its field buffer reads as cut short.
std::vector<Record> RandomSubscribers(std::size_t count, std::mt19937& random) {
  SubscriberTable schema;
  std::vector<Record> records;
  for (std::size_t i = 0; i < count; ++i) {
    Record r;
    for (std::uint32_t j = 0; j < schema.FieldCount(); ++j) {
      std::uint32_t n = static_cast<std::uint32_t>(random() % (schema.FieldAt(j).maxLength + 1));
      r.push_back(std::string(n, static_cast<char>('a' + random() % 26)));
    }
    r[subscriber_field::kSurname] = kSurnames[random() % 4];
    if (random() % 10 == 0) r[subscriber_field::kSurname] += std::string("\0zz", 3);
    r[subscriber_field::kTownId] = std::to_string(random() % 3);
    records.push_back(r);
  }
  return records;
}

std::string FileOf(const std::vector<Record>& records) {
  std::string text;
  for (const Record& r : records) text += Line(r);
  return text;
}

// The record as its field buffers read it (each cut at a byte 0).
Record AsRead(const Record& r) {
  Record out;
  for (const std::string& field : r) out.push_back(field.c_str());
  return out;
}

std::vector<Record> Scan(SubscriberTable& table) {
  std::vector<Record> found;
  while (table.Next()) {
    Record r;
    for (std::uint32_t j = 0; j < table.FieldCount(); ++j) r.push_back(table.FieldText(j));
    found.push_back(r);
  }
  return found;
}

TEST(ScanInPlace, DeliversWhatTheFiltersSelectAcrossManyBlocks) {
  std::mt19937 random(99);
  std::vector<Record> records = RandomSubscribers(2000, random);
  ASSERT_GT(FileOf(records).size(), 4 * RecordFile::kBlockSize);
  ScratchDirectory dir;
  dir.Write("subscriber.txt", FileOf(records));

  struct Case {
    const char* surname;  // nullptr: no filter on it
    const char* town;     // nullptr: no filter on it
  };
  const Case kCases[] = {
      {"Jansen", nullptr}, {"de Vries", "2"}, {"Bakker", "0"}, {"Nobody", nullptr},
      {"Janse", nullptr},  {nullptr, "1"},    {nullptr, nullptr},
  };
  SubscriberTable table;
  table.Open("r");
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.surname ? c.surname : "-") + " / " + (c.town ? c.town : "-"));
    table.ClearFilters();
    if (c.surname != nullptr) table.SetFilter(c.surname, subscriber_field::kSurname);
    if (c.town != nullptr) table.SetFilter(c.town, subscriber_field::kTownId);
    std::vector<Record> expected;
    for (const Record& r : records) {
      Record read = AsRead(r);
      if (c.surname != nullptr && read[subscriber_field::kSurname] != c.surname) continue;
      if (c.town != nullptr && read[subscriber_field::kTownId] != c.town) continue;
      expected.push_back(read);
    }
    std::vector<Record> found = Scan(table);
    EXPECT_EQ(found.size(), expected.size());
    EXPECT_TRUE(found == expected);
  }
}

TEST(ScanInPlace, AMalformedRecordAnywhereAfterTheMatchesEndsTheRun) {
  // The faulty record lies in a later block than the only match, and fails
  // the filter itself: it is checked all the same.
  std::mt19937 random(5);
  std::vector<Record> records = RandomSubscribers(2000, random);
  for (Record& r : records) r[subscriber_field::kSurname] = "Bakker";
  records[10][subscriber_field::kSurname] = "Uniek";
  struct Case {
    const char* name;
    std::string line;
    const char* message;
  };
  Record good = records[1600];
  Record extra = good;
  extra.push_back("x");
  Record shortOne(good.begin(), good.end() - 2);
  Record longPhone = good;
  longPhone[subscriber_field::kPhone] = std::string(16, '0');
  std::string bareLf = Line(good);
  bareLf.erase(bareLf.size() - 2, 1);
  const Case kCases[] = {
      {"too many fields", Line(extra), "Invalid record structure: too many fields (subscriber.txt)"},
      {"not enough fields", Line(shortOne),
       "Invalid record structure: not enough fields (subscriber.txt)"},
      {"bare LF", bareLf, "Invalid record structure: not correctly terminated (subscriber.txt)"},
      {"field too long", Line(longPhone),
       "Field Phone too long, found 16 max length 15 (subscriber.txt)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (std::size_t i = 0; i < records.size(); ++i) text += i == 1600 ? c.line : Line(records[i]);
    ScratchDirectory dir;
    dir.Write("subscriber.txt", text);
    SubscriberTable table;
    table.Open("r");
    table.SetFilter("Uniek", subscriber_field::kSurname);
    ASSERT_TRUE(table.Next());
    EXPECT_STREQ(table.FieldText(subscriber_field::kPhone),
                 records[10][subscriber_field::kPhone].c_str());
    EXPECT_EQ(FatalMessage([&] { table.Next(); }), c.message);
  }
}

}  // namespace
