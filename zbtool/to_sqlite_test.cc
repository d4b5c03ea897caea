/*
 * Tests the SQLite copy from outside: each test writes a small directory into a scratch directory,
 * runs CopyDirectoryToSqlite on it, and then either queries the resulting file with plain SQL or
 * compares the error text. Query and CopyError turn the two outcomes into strings that can be
 * compared whole. Between them the tests cover how values are stored, which lines count as
 * records, what is refused and what is then left on disk, and which indexes exist.
 */
#include "zbtool/to_sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fail.h"
#include "zbtool/test_support.h"

namespace {


// Header lines as the files carry them, with tabs between the names and CR LF at the end. The
// ending matters: the same names with a bare LF are read as a record, as a case below shows.
const char kTownHeader[] = "TownId\tTown\r\n";
const char kStreetHeader[] = "StreetId\tTownId\tStreet\r\n";
const char kInfoHeader[] = "SubscriberId\tInfoId\tPhone\tAreaCodeLen\tRemarks\r\n";
const char kSubscriberHeader[] =
    "SubscriberId\tPhone\tAreaCodeLen\tTownId\tStreetId\tHousenumber\tHousenumberPostfix\t"
    "Postalcode\tSurname\tInitials\tPrefix\tCompany\tNumberType\tTownOverride\tStreetOverride\r\n";

// A small directory; the subscriber file is given by the test.
void WriteDirectory(const ScratchDir& dir, const std::string& subscribers,
                    const std::string& towns = std::string(kTownHeader) + "1\tEde\r\n") {
  // All four files are written, since the copy fails when one is missing. The single info record
  // has two empty fields in the middle, which should turn up as NULL.
  WriteFileBytes(dir.File("subscriber.txt"), subscribers);
  WriteFileBytes(dir.File("info.txt"), std::string(kInfoHeader) + "1\t1\t\t\tfax\r\n");
  WriteFileBytes(dir.File("street.txt"), std::string(kStreetHeader) + "1\t1\tDorpsstraat\r\n");
  WriteFileBytes(dir.File("town.txt"), towns);
}

// Runs one query on the database and gives each row's columns joined by '|'.
std::vector<std::string> Query(const std::string& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  std::vector<std::string> rows;
  // Opened read-only and without the create flag, so a missing database is a test failure and not
  // a new empty file.
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(handle);
  // A statement that failed to prepare is null: the EXPECT above has reported it, and the result
  // is simply no rows.
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      if (i > 0) row += '|';
      // Integers and BLOBs are read as text as well, so 7 and "7" look alike here; a test that
      // cares about the storage class must select typeof() too.
      const unsigned char* text = sqlite3_column_text(statement, i);
      row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return rows;
}

// Returns the message of the FatalError, or an empty string when the copy succeeded. Other
// exceptions pass through and fail the test.
std::string CopyError(const std::string& dir, const std::string& db) {
  try {
    CopyDirectoryToSqlite(dir, db);
    return "";
  } catch (const FatalError& e) {
    return e.Text();
  }
}

// The \xfc in the first surname is a single ISO-8859-1 byte; FC in the hex output shows it was not
// converted to UTF-8, which would give C3BC. In the third row hex() of a NULL surname is an empty
// string, hence the two bars in a row.
TEST(ToSqlite, StoresTextsAsBytesNumbersAsIntegersAndEmptyAsNull) {
  ScratchDir dir;
  WriteDirectory(dir, std::string(kSubscriberHeader) +
                          "1\t0201234567\t3\t1\t1\t12\ta\t1012AB\tM\xfcller\tJ.\t\t\tt\t\t\r\n"
                          "2\t0207654321\t3\t\t\t007\t\t\tO'Brien\t\tvan\t\tb\t\t\r\n"
                          "3\t0301111111\t3\t-2\t0\t+5\t\t\t\t\t\t\t\t\t\r\n");
  std::string db = dir.File("db.sqlite");
  CopyDirectoryToSqlite(dir.Path(), db);

  // "007" and "+5" would read back as 7 and 5 from an INTEGER: kept as bytes.
  EXPECT_EQ(Query(db, "SELECT SubscriberId, typeof(TownId), Housenumber, typeof(Housenumber),"
                      " hex(Surname), typeof(Surname), typeof(Phone), typeof(Prefix)"
                      " FROM subscriber ORDER BY SubscriberId"),
            (std::vector<std::string>{
                "1|integer|12|integer|4DFC6C6C6572|text|text|null",
                "2|null|007|blob|4F27427269656E|text|text|text",
                "3|integer|+5|blob||null|text|null",
            }));
  // A minus sign and a lone zero are plain integers, so neither becomes a BLOB or NULL.
  EXPECT_EQ(Query(db, "SELECT TownId, StreetId FROM subscriber WHERE SubscriberId=3"),
            (std::vector<std::string>{"-2|0"}));
  EXPECT_EQ(Query(db, "SELECT SubscriberId FROM subscriber WHERE Prefix IS NULL"),
            (std::vector<std::string>{"1", "3"}));
  // The closing 1 in these rows is the record number, which follows the schema's own columns.
  EXPECT_EQ(Query(db, "SELECT * FROM info"), (std::vector<std::string>{"1|1|NULL|NULL|fax|1"}));
  EXPECT_EQ(Query(db, "SELECT * FROM street"), (std::vector<std::string>{"1|1|Dorpsstraat|1"}));
}

// The three inputs must give the same two rows. In the last one "3\tBaarn" has no LF after it and
// is dropped without an error.
TEST(ToSqlite, ReadsRecordsAsTheProgramDoes) {
  // Header line optional; bytes after the last LF are no record. The last
  // column is the record's place in the file, the header line not counted.
  struct Case {
    const char* label;
    std::string towns;
  };
  const Case kCases[] = {
      {"with header", std::string(kTownHeader) + "1\tEde\r\n2\tZeist\r\n"},
      {"without header", "1\tEde\r\n2\tZeist\r\n"},
      {"trailing bytes", std::string(kTownHeader) + "1\tEde\r\n2\tZeist\r\n3\tBaarn"},
  };
  for (const Case& c : kCases) {
    // A new scratch directory for each case, because the copy refuses a database path that already
    // exists.
    ScratchDir dir;
    WriteDirectory(dir, kSubscriberHeader, c.towns);
    std::string db = dir.File("db.sqlite");
    CopyDirectoryToSqlite(dir.Path(), db);
    EXPECT_EQ(Query(db, "SELECT * FROM town"), (std::vector<std::string>{"1|Ede|1", "2|Zeist|2"}))
        << c.label;
  }
}

TEST(ToSqlite, RefusesWhatTheProgramWouldRejectAndLeavesNoDatabase) {
  struct Case {
    const char* label;
    std::string towns;
    const char* message;  // before the file name
    const char* where;    // after it
  };
  const Case kCases[] = {
      {"bare LF", std::string(kTownHeader) + "1\tEde\r\n2\tZeist\n",
       "Invalid record structure: not correctly terminated (", " line 3)"},
      {"empty line", std::string(kTownHeader) + "\r\n",
       "Invalid record structure: not enough fields (", " line 2)"},
      {"too many fields", "1\tEde\tx\r\n", "Invalid record structure: too many fields (", " line 1)"},
      {"field too long", "1\t" + std::string(51, 'x') + "\r\n",
       "Field Town too long, found 51 max length 50 (", " line 1)"},
      // Not the header: its first name is longer than TownId may be.
      {"header with a bare LF", "TownId\tTown\n", "Field TownId too long, found 6 max length 5 (",
       " line 1)"},
      {"number the program cannot read", "1x\tEde\r\n", "Field TownId is not a number: \"1x\" (",
       " line 1)"},
  };
  for (const Case& c : kCases) {
    ScratchDir dir;
    WriteDirectory(dir, kSubscriberHeader, c.towns);
    std::string db = dir.File("db.sqlite");
    EXPECT_EQ(CopyError(dir.Path(), db), c.message + dir.File("town.txt") + c.where) << c.label;
    // The database file had been created before town.txt was read, so its absence shows that it
    // was removed again.
    EXPECT_FALSE(std::filesystem::exists(db)) << c.label;
  }
}

// Covers both sides of the cleanup: a file that was there beforehand keeps its bytes, while one
// the copy itself created disappears when an input file turns out to be missing.
TEST(ToSqlite, WritesOnlyANewDatabase) {
  ScratchDir dir;
  WriteDirectory(dir, kSubscriberHeader);
  std::string db = dir.File("db.sqlite");
  WriteFileBytes(db, "keep me");
  EXPECT_EQ(CopyError(dir.Path(), db), db + " already exists; to-sqlite only writes a new database");
  EXPECT_EQ(ReadFileBytes(db), "keep me");

  std::filesystem::remove(dir.File("info.txt"));
  std::string other = dir.File("other.sqlite");
  // rfind with position 0 yields 0 only if the message starts with this text; what follows the
  // path is left open.
  EXPECT_EQ(CopyError(dir.Path(), other).rfind("Unable to open " + dir.File("info.txt"), 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST(ToSqlite, IndexesTheFilteredColumns) {
  ScratchDir dir;
  WriteDirectory(dir, kSubscriberHeader);
  std::string db = dir.File("db.sqlite");
  CopyDirectoryToSqlite(dir.Path(), db);
  // Each column list a search or lookup filters on is the head of an index.
  std::vector<std::string> indexed = Query(
      db,
      "SELECT m.tbl_name || '(' || group_concat(i.name, ',') || ')' FROM sqlite_master m,"
      " pragma_index_info(m.name) i WHERE m.type = 'index' GROUP BY m.name ORDER BY 1");
  std::vector<std::string> expected = {
      "info(Phone)",
      "info(SubscriberId,InfoId,RecordNumber)",
      "street(Street)",
      "street(StreetId,TownId)",
      "subscriber(Phone)",
      "subscriber(SubscriberId,RecordNumber)",
      "subscriber(Surname)",
      "town(TownId,RecordNumber)",
  };
  EXPECT_EQ(indexed, expected);
}

}  // namespace
