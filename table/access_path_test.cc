// The three ways a read finds its records on the text files: full scan,
// sorted search and index lookup, and how each ends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/schemas.h"
#include "table/storage_test_support.h"

namespace {

using storage_test::FatalMessage;
using storage_test::Line;
using storage_test::Lines;
using storage_test::ReadAll;
using storage_test::Record;
using storage_test::ScratchDirectory;

// Ends in CR LF like the lines Line() builds, so it can be put straight in front of Lines(kTowns).
const std::string kTownHeader = "TownId\tTown\r\n";

// Sorted on TownId as a number, the order TownTable declares; as texts "12" would come before "2".
// The three 7s form one run of equal keys for the sorted reads.
const std::vector<Record> kTowns = {
    {"1", "Amsterdam"}, {"2", "Breda"}, {"7", "Delft"}, {"7", "Den Haag"},
    {"7", "Dordrecht"}, {"9", "Ede"},   {"12", "Gouda"},
};

// With no filter set, every record passes, so the result must equal the input with the header line
// left out.
TEST(Scan, DeliversEveryRecordInFileOrderWithOrWithoutHeader) {
  for (bool header : {false, true}) {
    ScratchDirectory dir;
    dir.Write("town.txt", (header ? kTownHeader : "") + Lines(kTowns));
    TownTable town;
    town.Open("r");
    EXPECT_EQ(ReadAll(town), kTowns) << "header " << header;
    // Once atEnd_ is set, Next() skips its loop and reads nothing; a reset is needed to start
    // again.
    EXPECT_FALSE(town.Next()) << "stays at its end";
  }
}

// The filter is on Town, which is neither the sort field nor indexed, so the read is a scan.
TEST(Scan, RestartsAtTheDataStartAfterResetWhereverTheLastReadStopped) {
  ScratchDirectory dir;
  dir.Write("town.txt", kTownHeader + Lines(kTowns));
  TownTable town;
  town.Open("r");
  town.SetFilter("Delft", town_field::kTown);
  ASSERT_TRUE(town.Next());
  // Keeps the filter, so the second read finds Delft again instead of going on behind it.
  town.ResetCursor();
  EXPECT_EQ(ReadAll(town), (std::vector<Record>{{"7", "Delft"}}));
  // Resets the cursor itself, which is why no ResetCursor() follows.
  town.ClearFilters();
  EXPECT_EQ(ReadAll(town), kTowns);
}

// SetNumberFilter turns 12 into the text "12", and equality is on texts: "012" has the same value
// but is left out. StreetTable declares no sort order, so no sorted search takes over.
TEST(Scan, ComparesTextsSoALeadingZeroNeverMatches) {
  ScratchDirectory dir;
  dir.Write("street.txt", Lines({{"012", "3", "Kerkstraat"}, {"12", "3", "Dorpsstraat"}}));
  StreetTable street;
  street.Open("r");
  street.SetNumberFilter(12, street_field::kStreetId);
  EXPECT_EQ(ReadAll(street), (std::vector<Record>{{"12", "3", "Dorpsstraat"}}));
}

TEST(Scan, AMalformedRecordAfterTheLastMatchStillEndsTheRun) {
  ScratchDirectory dir;
  // The space where a TAB belongs leaves one field in a record that needs two.
  dir.Write("town.txt", Lines({{"1", "Amsterdam"}}) + "2 Breda\r\n");
  TownTable town;
  town.Open("r");
  town.SetFilter("Amsterdam", town_field::kTown);
  ASSERT_TRUE(town.Next());
  EXPECT_EQ(FatalMessage([&] { town.Next(); }),
            "Invalid record structure: not enough fields (town.txt)");
}

// The line "2\tBreda" has both its fields, yet without CR LF it is neither delivered nor reported
// as an error.
TEST(Scan, AFinalLineWithoutCrLfIsTheEndOfTheFile) {
  ScratchDirectory dir;
  dir.Write("town.txt", Lines({{"1", "Amsterdam"}}) + "2\tBreda");
  TownTable town;
  town.Open("r");
  EXPECT_EQ(ReadAll(town), (std::vector<Record>{{"1", "Amsterdam"}}));
}

TEST(Scan, AFileWithOnlyAHeaderOrNothingDeliversNothing) {
  for (const char* content : {"", "TownId\tTown\r\n"}) {
    ScratchDirectory dir;
    dir.Write("town.txt", content);
    TownTable town;
    town.Open("r");
    EXPECT_FALSE(town.Next()) << "content \"" << content << "\"";
    // Setting a filter resets the cursor, so this starts a new read after the end reached above.
    town.SetFilter("1", town_field::kTownId);  // the sorted search on it
    EXPECT_FALSE(town.Next()) << "content \"" << content << "\"";
  }
}

// A file large enough for the scan to share its checks out over threads:
// the matches still come in file order, a read stopped half-way starts over
// cleanly, and the first broken record (or a line longer than the scan's
// windows) ends the run with its error after the matches before it.
TEST(Scan, ALargeFileScannedWithThreadsGivesTheSingleScansAnswer) {
  std::string body = kTownHeader;
  std::vector<Record> delfts;
  // A line takes at most 17 bytes (5 digits, TAB, "Dordrecht", CR LF), so 12 MiB needs over
  // 740,000 records. The modulo keeps ids within the 5 characters TownId allows.
  for (int i = 0; body.size() < 12 * 1024 * 1024; ++i) {
    // Matches fall at 0, 1, 9973, 19946 and so on: two side by side at the start, the rest spread
    // over the whole file.
    Record r = {std::to_string(i % 100000), i % 9973 == 0 || i == 1 ? "Delft" : "Dordrecht"};
    if (r[1] == "Delft") delfts.push_back(r);
    body += Line(r);
  }
  // Guards the test data itself: with few matches, a wrong order between parts of the file could
  // go unnoticed.
  ASSERT_GT(delfts.size(), 40u);
  struct Case {
    std::string tail;
    const char* ending;  // the error after the last match, or nullptr
  };
  // The second tail has a match on each side of the broken line, and only the one before it may be
  // delivered. The third holds a field of 3 * 1024 * 1024 = 3145728 characters, the number its
  // message gives.
  const Case kCases[] = {
      {"", nullptr},
      {"1\tDelft\r\n2 Breda\r\n1\tDelft\r\n",
       "Invalid record structure: not enough fields (town.txt)"},
      {"1\t" + std::string(3 * 1024 * 1024, 'x') + "\r\n",
       "Field Town too long, found 3145728 max length 50 (town.txt)"},
  };
  for (const Case& c : kCases) {
    // Cut to 20 characters, or a failure would print the 3 MiB tail.
    SCOPED_TRACE(c.tail.substr(0, 20));
    ScratchDirectory dir;
    dir.Write("town.txt", body + c.tail);
    TownTable town;
    town.Open("r");
    town.SetFilter("Delft", town_field::kTown);
    // Stops after records 0, 1 and 9973, with nearly all of the file still unread. The reset must
    // drop whatever was found ahead, or the second read would miss or repeat matches.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(town.Next());
    town.ResetCursor();
    std::vector<Record> got;
    // The loop is written out because ReadAll() would lose its records when the error is raised;
    // got is captured by reference and keeps those delivered before it.
    std::string ending = FatalMessage([&] {
      while (town.Next()) got.push_back({town.FieldText(0), town.FieldText(1)});
    });
    std::vector<Record> expected = delfts;
    // True for the second tail only: its first line is a sound match ahead of the broken one.
    if (c.ending != nullptr && c.tail.find("Delft") != std::string::npos) {
      expected.push_back({"1", "Delft"});
    }
    EXPECT_EQ(got, expected);
    // FatalMessage() returns this text when the body ends without an error.
    EXPECT_EQ(ending, c.ending != nullptr ? c.ending : "(no error raised)");
  }
}

TEST(SortedRead, DeliversTheRunOfEqualKeysAndEndsAtTheNextKey) {
  struct Case {
    const char* value;
    std::vector<Record> expected;
  };
  // Besides keys that exist, the values cover one below the first key (0), one in a gap (8) and
  // one past the last (13). Finding 12 behind 9 needs a numeric comparison.
  const Case kCases[] = {
      {"7", {{"7", "Delft"}, {"7", "Den Haag"}, {"7", "Dordrecht"}}},
      {"1", {{"1", "Amsterdam"}}},
      {"12", {{"12", "Gouda"}}},
      {"0", {}},
      {"8", {}},
      {"13", {}},
  };
  for (bool header : {false, true}) {
    ScratchDirectory dir;
    dir.Write("town.txt", (header ? kTownHeader : "") + Lines(kTowns));
    TownTable town;
    town.Open("r");
    for (const Case& c : kCases) {
      // Replaces the filter of the previous round, as field and kind are the same, and restarts
      // the read. The values jump back and forth, so no search may lean on where the last one
      // ended.
      town.SetFilter(c.value, town_field::kTownId);
      EXPECT_EQ(ReadAll(town), c.expected) << c.value << " header " << header;
    }
  }
}

// Filters on two fields must both pass: B and C lie in the run of 7 but are read and rejected
// before D.
TEST(SortedRead, ASecondFilterPassesOnlyItsRecordAndTheNextKeyEndsTheRead) {
  ScratchDirectory dir;
  // The last line has no TAB, so reading it as a record would raise an error and fail the test.
  dir.Write("town.txt", Lines({{"5", "A"}, {"7", "B"}, {"7", "C"}, {"7", "D"}, {"9", "E"}}) +
                            "garbage without tabs\r\n");
  TownTable town;
  town.Open("r");
  town.SetFilter("7", town_field::kTownId);
  town.SetFilter("D", town_field::kTown);
  ASSERT_TRUE(town.Next());
  EXPECT_STREQ(town.FieldText(town_field::kTown), "D");
  // Reads the record with 9 and stops: the garbage after it is never read.
  EXPECT_FALSE(town.Next());
}

// The search takes 07 as the number 7 and lands on it, but the filter then compares the texts "07"
// and "7" and rejects the record. The 9 behind it ends the read.
TEST(SortedRead, AKeyWrittenWithALeadingZeroIsFoundButNotDelivered) {
  ScratchDirectory dir;
  dir.Write("town.txt", Lines({{"5", "A"}, {"07", "B"}, {"9", "C"}}));
  TownTable town;
  town.Open("r");
  town.SetNumberFilter(7, town_field::kTownId);
  EXPECT_FALSE(town.Next());
}

// Upper case sorts before lower case in bytes, so "Abc" stands first and does not match "abc".
// "ab" finds nothing, as a key must be equal in full and not just begin with the value.
TEST(SortedRead, TextKeysCompareByteForByte) {
  ScratchDirectory dir;
  dir.Write("subphone.idx", Lines({{"Abc", "1"}, {"abc", "2"}, {"abd", "3"}}));
  IndexTable index;
  index.OpenIndex("subphone", "r");
  index.SetFilter("abc", index_field::kKey);
  EXPECT_EQ(ReadAll(index), (std::vector<Record>{{"abc", "2"}}));
  index.SetFilter("ab", index_field::kKey);
  EXPECT_EQ(ReadAll(index), std::vector<Record>{});
}

// Subscriber records with just the fields these tests look at.
Record Subscriber(const std::string& id, const std::string& phone, const std::string& surname) {
  // The other fields stay empty texts, so Line() still writes all 15 fields.
  Record r(subscriber_field::kCount);
  r[subscriber_field::kSubscriberId] = id;
  r[subscriber_field::kPhone] = phone;
  r[subscriber_field::kSurname] = surname;
  return r;
}

// Writes subscriber.txt and subphone.idx (with rows in the order given).
void WriteSubscribers(const ScratchDirectory& dir, const std::vector<Record>& records,
                      const std::vector<std::size_t>& indexOrder, bool indexHeader) {
  std::string table = Line({"SubscriberId", "Phone", "AreaCodeLen", "TownId", "StreetId",
                            "Housenumber", "HousenumberPostfix", "Postalcode", "Surname",
                            "Initials", "Prefix", "Company", "NumberType", "TownOverride",
                            "StreetOverride"});
  std::vector<std::size_t> offsets;
  for (const Record& r : records) {
    // Taken before the line is added, so it is the byte where the record starts. The header is 161
    // bytes long, which makes 161 the first record's offset.
    offsets.push_back(table.size());
    table += Line(r);
  }
  dir.Write("subscriber.txt", table);
  std::string index = indexHeader ? "Key\tOffset\r\n" : "";
  // The caller must pass an order that leaves the phone keys sorted. In {2, 0, 1, 3} the keys run
  // 0101111, 0101111, 0102222, 0103333.
  for (std::size_t i : indexOrder) {
    index += Line({records[i][subscriber_field::kPhone], std::to_string(offsets[i])});
  }
  dir.Write("subphone.idx", index);
}

// Records 1 and 3 share a phone number, which gives one key two index rows.
const std::vector<Record> kSubscribers = {
    Subscriber("1", "0101111", "Jansen"), Subscriber("2", "0102222", "Bakker"),
    Subscriber("3", "0101111", "Visser"), Subscriber("4", "0103333", "Smit"),
};

TEST(IndexRead, DeliversTheRecordsOfTheKeyInIndexRowOrder) {
  for (bool header : {false, true}) {
    ScratchDirectory dir;
    // Index rows for 0101111 name record 3 before record 1.
    WriteSubscribers(dir, kSubscribers, {2, 0, 1, 3}, header);
    SubscriberTable subscriber;
    subscriber.Open("r");
    subscriber.SetFilter("0101111", subscriber_field::kPhone);
    EXPECT_EQ(ReadAll(subscriber), (std::vector<Record>{kSubscribers[2], kSubscribers[0]}));
    // Added to the phone filter, not put in its place: of the two records with that number only
    // Jansen remains.
    subscriber.SetFilter("Jansen", subscriber_field::kSurname);
    EXPECT_EQ(ReadAll(subscriber), (std::vector<Record>{kSubscribers[0]}));
    // Drops the surname filter too, so the empty result below comes from the unknown number alone.
    subscriber.ClearFilters();
    subscriber.SetFilter("0109999", subscriber_field::kPhone);
    EXPECT_FALSE(subscriber.Next());
  }
}

// Here record 1 comes before record 3, the reverse of the index rows, so the order shows which
// path was taken.
TEST(IndexRead, AMissingIndexFileFallsBackToAScanInFileOrderSilently) {
  ScratchDirectory dir;
  WriteSubscribers(dir, kSubscribers, {2, 0, 1, 3}, false);
  std::filesystem::remove(dir.Path() / "subphone.idx");
  SubscriberTable subscriber;
  subscriber.Open("r");
  subscriber.SetFilter("0101111", subscriber_field::kPhone);
  EXPECT_EQ(ReadAll(subscriber), (std::vector<Record>{kSubscribers[0], kSubscribers[2]}));
}

}  // namespace
