// ZBsqlite.so against real SQLite databases made by zbtool to-sqlite: search
// values holding SQL syntax stay one literal, stored bytes come back
// unchanged, NULLs read as empty texts, and failures end with one message.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fail.h"
#include "handler/handler_loader.h"
#include "handler/recording_test_support.h"
#include "support/run_program.h"
#include "table/schemas.h"

namespace {


// Joins the fields with tabs and ends the line with CR LF: {"1", "Ede"} gives "1", a tab, "Ede"
// and the line end. Nothing is escaped, so a field must not hold a tab or a line break.
std::string Record(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += fields[i];
  }
  return line + "\r\n";
}

// One subscriber of the fixture. The id must be a number, since a test passes it to std::stoi, and
// one digit keeps the phone number made from it at ten digits. An empty string stands for a field
// without a value, which the database holds as NULL.
struct Person {
  const char* id;
  std::string surname;
  const char* prefix;
  const char* townId;
  const char* housenumber;
};

// Surnames that look like SQL, and Latin-1 bytes beside their UTF-8 lookalike.
const Person kPeople[] = {
    {"1", "O'Brien", "", "1", "3"},
    {"2", "x' OR '1'='1", "", "1", "5"},
    {"3", "Robert'); DROP TABLE subscriber;--", "", "", "7"},
    {"4", "/* comment */", "van", "2", "007"},
    {"5", "M\xfcller", "", "2", ""},
    {"6", "M\xc3\xbcller", "", "", "-4"},
    {"7", "Jansen", "de", "1", "12"},
    {"8", "-- dash", "", "1", "0"},
    {"9", "a;b", "", "1", "1"},
};

// Writes the fixture directory and loads it into dir/db.sqlite.
std::string MakeDatabase(const ScratchDir& dir) {
  std::filesystem::create_directories(dir.File("text"));
  std::string text = dir.File("text");
  // The subscriber and info files begin with a record of column names, which is not loaded as a
  // row; the town file begins with data at once.
  std::string subscribers = Record({"SubscriberId", "Phone", "AreaCodeLen", "TownId", "StreetId",
                                    "Housenumber", "HousenumberPostfix", "Postalcode", "Surname",
                                    "Initials", "Prefix", "Company", "NumberType", "TownOverride",
                                    "StreetOverride"});
  for (const Person& p : kPeople) {
    // The fifteen values follow the order of the column names above, so a change to one list needs
    // the same change in the other. Person 7 gets the phone number 0205550007.
    subscribers += Record({p.id, std::string("020555000") + p.id, "3", p.townId, "", p.housenumber,
                           "", "1011AB", p.surname, "J.", p.prefix, "", "t", "", ""});
  }
  WriteFileBytes(text + "/subscriber.txt", subscribers);
  WriteFileBytes(text + "/info.txt", Record({"SubscriberId", "InfoId", "Phone", "AreaCodeLen", "Remarks"}) +
                                    Record({"1", "1", "", "", "fax"}));
  WriteFileBytes(text + "/street.txt", Record({"1", "1", "Dorpsstraat"}));
  WriteFileBytes(text + "/town.txt", Record({"1", "Ede"}) + Record({"2", "'s-Hertogenbosch"}));
  std::string db = dir.File("db.sqlite");
  ProgramResult result = RunProgram(std::string(ZB_BINARY_DIR) + "/zbtool to-sqlite " +
                                    ShellQuote(text) + " " + ShellQuote(db));
  // ASSERT_EQ cannot be used here, because it returns without a value and this function returns a
  // string.
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return db;
}

// Each test gets its own fixture object, and so its own scratch directory, database and handler.
// Tables are locals of a test body or of Find, so they are gone before TearDown releases the
// handler they read from.
class SqliteHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = MakeDatabase(dir_);
    std::string spec = "sqlite," + db_;
    handler_ = LoadHandler(spec.c_str(), 'r');
    ASSERT_NE(handler_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, and then the handler may still be null.
    if (handler_ != nullptr) handler_->Release();
    handler_ = nullptr;
  }
  // Where the tests' tables read from: the loaded handler.
  TableSource Source() const { return TableSource{handler_}; }

  // The SubscriberIds that a read with the filter on field delivers.
  std::vector<std::string> Find(const std::string& value, std::uint32_t field) {
    // A new table for every call, so no filter is left over from an earlier search.
    SubscriberTable table(Source());
    table.Open("r");
    table.SetFilter(value.c_str(), field);
    std::vector<std::string> ids;
    while (table.Next()) ids.push_back(table.FieldText(subscriber_field::kSubscriberId));
    return ids;
  }

  ScratchDir dir_;
  std::string db_;
  IOHandler* handler_ = nullptr;
};

TEST_F(SqliteHandlerTest, SearchValuesAreLiteralsWhateverTheyHold) {
  struct Case {
    std::string surname;
    std::vector<std::string> ids;
  };
  const Case kCases[] = {
      {"O'Brien", {"1"}},
      {"x' OR '1'='1", {"2"}},
      {"x' OR '1'='1' --", {}},
      {"' OR ''='", {}},
      {"Robert'); DROP TABLE subscriber;--", {"3"}},
      {"/* comment */", {"4"}},
      {"/*", {}},
      {"M\xfcller", {"5"}},
      {"M\xc3\xbcller", {"6"}},
      {"Jansen", {"7"}},
      {"jansen", {}},
      {"Jansen' --", {}},
      {"-- dash", {"8"}},
      {"a;b", {"9"}},
      {"'; SELECT 1; --", {}},
      {"'", {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Find(c.surname, subscriber_field::kSurname), c.ids) << c.surname;
  }
  // Nothing above changed the data.
  SubscriberTable all(Source());
  all.Open("r");
  int count = 0;
  while (all.Next()) ++count;
  EXPECT_EQ(count, 9);
}

// SQLite reads the stored bytes as UTF-8: 0xC3 and the 0xBC after it are one
// character to its LIKE, so a prefix that goes on past 0xC3 must still find
// the name (the letters folded, as -b asks).
TEST_F(SqliteHandlerTest, APrefixFindsNamesWhoseBytesLookLikeUtf8) {
  SubscriberTable table(Source());
  table.Open("r");
  // In Latin-1, 0xE3 is the lower case of 0xC3. The pattern ends before the first byte from 0xC0
  // on, so the database is asked only for LIKE '_%', and the table layer's own test picks row 6.
  // Row 5 drops out there, as its second byte is 0xFC.
  table.SetFilter("m\xe3\xbcl", subscriber_field::kSurname, FilterKind::kFoldedPrefix);
  std::vector<std::string> ids;
  while (table.Next()) ids.push_back(table.FieldText(subscriber_field::kSubscriberId));
  EXPECT_EQ(ids, std::vector<std::string>{"6"});
}

TEST_F(SqliteHandlerTest, EmptyValuesFindTheNullFields) {
  // Everyone but 4 ("van") and 7 ("de").
  std::vector<std::string> withoutPrefix = {"1", "2", "3", "5", "6", "8", "9"};
  EXPECT_EQ(Find("", subscriber_field::kPrefix), withoutPrefix);
  SubscriberTable table(Source());
  table.Open("r");
  // The number 0 acts here as the test for no value: it finds the rows whose TownId is NULL.
  table.SetNumberFilter(0, subscriber_field::kTownId);
  std::vector<std::string> ids;
  while (table.Next()) {
    ids.push_back(table.FieldText(subscriber_field::kSubscriberId));
    EXPECT_STREQ(table.FieldText(subscriber_field::kTownId), "");
  }
  std::vector<std::string> withoutTown = {"3", "6"};
  EXPECT_EQ(ids, withoutTown);
}

TEST_F(SqliteHandlerTest, FieldsComeBackAsTheyWereStored) {
  SubscriberTable table(Source());
  table.Open("r");
  TownTable towns(Source());
  towns.Open("r");
  for (const Person& p : kPeople) {
    // The filter is replaced on the open table, and the next read starts afresh with it; there is
    // no need to open the table again.
    table.SetNumberFilter(std::stoi(p.id), subscriber_field::kSubscriberId);
    ASSERT_TRUE(table.Next()) << p.id;
    EXPECT_EQ(table.FieldText(subscriber_field::kSurname), p.surname);
    EXPECT_STREQ(table.FieldText(subscriber_field::kPrefix), p.prefix);
    EXPECT_STREQ(table.FieldText(subscriber_field::kTownId), p.townId);
    // Numbers come back in their own writing, "007" and "0" included.
    EXPECT_STREQ(table.FieldText(subscriber_field::kHousenumber), p.housenumber);
    EXPECT_EQ(table.FieldText(subscriber_field::kPhone), std::string("020555000") + p.id);
    EXPECT_FALSE(table.Next());
    // A second cursor, open at the same time as the first.
    if (*p.townId != '\0') {
      // Persons 3 and 6 have no town, and std::stoi throws on an empty text, hence the condition
      // above.
      towns.SetNumberFilter(std::stoi(p.townId), town_field::kTownId);
      ASSERT_TRUE(towns.Next());
    }
  }
  towns.SetNumberFilter(2, town_field::kTownId);
  ASSERT_TRUE(towns.Next());
  EXPECT_STREQ(towns.FieldText(town_field::kTown), "'s-Hertogenbosch");
}

TEST_F(SqliteHandlerTest, RowsComeInTheOrderAsked) {
  InfoTable infos(Source());
  infos.Open("r");
  ASSERT_TRUE(infos.Next());
  EXPECT_STREQ(infos.FieldText(info_field::kRemarks), "fax");
  EXPECT_STREQ(infos.FieldText(info_field::kPhone), "");
  EXPECT_FALSE(infos.Next());

  SubscriberTable all(Source());
  all.Open("r");
  std::vector<std::string> ids;
  while (all.Next()) ids.push_back(all.FieldText(subscriber_field::kSubscriberId));
  // No filter is set, and the rows are expected in the order in which MakeDatabase wrote them.
  std::vector<std::string> expected = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  EXPECT_EQ(ids, expected);
}

// The message of the fatal error that opening and reading db raises.
std::string ReadError(const std::string& db) {
  std::string spec = "sqlite," + db;
  // Declared outside the try block so that it can be released after an error; it stays null when
  // loading itself fails. The table lives inside the block, so it is destroyed before the handler
  // is released. Without a fatal error the result is an empty text, which matches no case.
  IOHandler* handler = nullptr;
  std::string message;
  try {
    handler = LoadHandler(spec.c_str(), 'r');
    TownTable towns(TableSource{handler});
    towns.Open("r");
    towns.Next();
  } catch (const FatalError& e) {
    message = e.Text();
  }
  if (handler != nullptr) handler->Release();
  return message;
}

TEST(SqliteHandlerErrors, NameTheDatabaseAndSqlitesText) {
  ScratchDir dir;
  std::string notADatabase = dir.File("plain.txt");
  WriteFileBytes(notADatabase, std::string(2048, 'x'));
  std::string noTables = dir.File("empty.sqlite");
  // Needs the sqlite3 command-line program. The result is a valid database that lacks the town
  // table.
  ProgramResult made = RunProgram("sqlite3 " + ShellQuote(noTables) + " 'CREATE TABLE t (a)'");
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  std::string missing = dir.File("missing.sqlite");

  struct Case {
    std::string db;
    std::string message;
  };
  // The cases fail at different points. The empty path is refused before SQLite is called, and the
  // missing file fails on opening. SQLite opens a file without reading it, so the plain text file
  // and the database without a town table fail only when the first statement is prepared.
  const Case kCases[] = {
      {missing, "SQLite error on " + missing + ": unable to open database file"},
      {notADatabase, "SQLite error on " + notADatabase + ": file is not a database"},
      {noTables, "SQLite error on " + noTables + ": no such table: town"},
      {"", "SQLite handler: no database given, use -I sqlite,PATH"},
  };
  for (const Case& c : kCases) EXPECT_EQ(ReadError(c.db), c.message);
  // Read-only: the missing database was not created.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
