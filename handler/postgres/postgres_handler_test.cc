// ZBpostgres.so against a real server (run under tests/postgres/with_server.sh,
// which sets PGHOST, PGUSER and PGDATABASE): reads that interleave and cross
// the fetch batches, values as stored, cut to their bound length, NULLs, and
// every failure as one line that names the handler and the server's text.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fail.h"
#include "handler/handler_loader.h"
#include "support/run_program.h"
#include "table/schemas.h"

namespace {

// Runs sql through psql on database; the test fails when psql does.
void Psql(const std::string& database, const std::string& sql) {
  ProgramResult result = RunProgram("psql -X -q -v ON_ERROR_STOP=1 -d " + ShellQuote(database) +
                                    " -c " + ShellQuote(sql));
  ASSERT_EQ(result.exitStatus, 0) << sql << "\n" << result.err;
}

std::string Host() {
  const char* host = std::getenv("PGHOST");
  return host != nullptr ? host : "";
}

// A fresh LATIN1 database named name, made with sql.
void MakeDatabase(const std::string& name, const std::string& sql) {
  Psql("postgres", "DROP DATABASE IF EXISTS " + name);
  Psql("postgres", "CREATE DATABASE " + name +
                       " ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
  if (!sql.empty()) Psql(name, sql);
}

// Loads the handler for conninfo for the tables made from Source(); releases
// it at the end.
class HandlerRun {
 public:
  explicit HandlerRun(const std::string& conninfo) {
    std::string spec = "postgres," + conninfo;
    handler = LoadHandler(spec.c_str(), 'r');
  }
  ~HandlerRun() {
    if (handler != nullptr) handler->Release();
  }
  HandlerRun(const HandlerRun&) = delete;
  HandlerRun& operator=(const HandlerRun&) = delete;
  TableSource Source() const { return TableSource{handler}; }

  IOHandler* handler = nullptr;
};

// The message of the fatal error that loading the handler for conninfo and
// reading the town table raise; empty when none is raised.
std::string ReadError(const std::string& conninfo) {
  try {
    HandlerRun run(conninfo);
    TownTable towns(run.Source());
    towns.Open("r");
    while (towns.Next()) {
    }
  } catch (const FatalError& e) {
    return e.Text();
  }
  return "";
}

class PostgresHandlerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(Host().empty()) << "run under tests/postgres/with_server.sh";
    // 2500 subscribers, more than two fetch batches; town i % 7 (0: none).
    MakeDatabase("handler_rows",
                 "CREATE TABLE subscriber (SubscriberId integer, Phone varchar(15), "
                 "AreaCodeLen integer, TownId integer, StreetId integer, Housenumber integer, "
                 "HousenumberPostfix varchar(15), Postalcode varchar(6), Surname varchar(60), "
                 "Initials varchar(40), Prefix varchar(30), Company varchar(50), "
                 "NumberType varchar(1), TownOverride varchar(50), StreetOverride varchar(40), "
                 "RecordNumber bigint);"
                 "INSERT INTO subscriber (SubscriberId, Phone, TownId, Surname, Housenumber) "
                 "SELECT i, '020' || i, NULLIF(i % 7, 0), 'Naam' || (i % 3), -i "
                 "FROM generate_series(1, 2500) i;"
                 // Town is wider than its bound 50 bytes, to see the cut.
                 "CREATE TABLE town (TownId integer, Town text, RecordNumber bigint);"
                 "INSERT INTO town SELECT i, 'Stad' || i FROM generate_series(1, 6) i;"
                 "INSERT INTO town VALUES (7, repeat('x', 49) || E'\\xe9\\xff', 7), (8, NULL, 8),"
                 " (9, E'a\\\\b''c', 9);");
  }
};

TEST_F(PostgresHandlerTest, InterleavedReadsAcrossBatchesGiveEveryRowInOrder) {
  HandlerRun run("dbname=handler_rows");
  SubscriberTable subscribers(run.Source());
  subscribers.Open("r");
  TownTable towns(run.Source());
  towns.Open("r");
  int expected = 0;
  while (subscribers.Next()) {
    ++expected;
    ASSERT_EQ(subscribers.FieldText(subscriber_field::kSubscriberId), std::to_string(expected));
    // Numbers as plain decimal text, negatives included.
    ASSERT_EQ(subscribers.FieldText(subscriber_field::kHousenumber), "-" + std::to_string(expected));
    std::string town = subscribers.FieldText(subscriber_field::kTownId);
    ASSERT_EQ(town, expected % 7 == 0 ? "" : std::to_string(expected % 7));
    // A new read of another table for every row, as the listings do.
    towns.SetNumberFilter(expected % 7, town_field::kTownId);
    if (expected % 7 == 0) {
      ASSERT_FALSE(towns.Next());  // TownId IS NULL: no such town
    } else {
      ASSERT_TRUE(towns.Next());
      ASSERT_EQ(towns.FieldText(town_field::kTown), "Stad" + std::to_string(expected % 7));
      ASSERT_FALSE(towns.Next());
    }
  }
  EXPECT_EQ(expected, 2500);

  // A filtered read ends part-way through a batch; the next one starts anew.
  subscribers.SetFilter("Naam1", subscriber_field::kSurname);
  int count = 0;
  while (subscribers.Next()) ++count;
  EXPECT_EQ(count, 834);
}

TEST_F(PostgresHandlerTest, ValuesAreCutToTheirBoundLengthAndNullsReadEmpty) {
  HandlerRun run("dbname=handler_rows");
  TownTable towns(run.Source());
  towns.Open("r");
  struct Case {
    int townId;
    std::string town;
  };
  const Case kCases[] = {
      {7, std::string(49, 'x') + "\xe9"},  // 51 bytes stored, 50 bound: bytes, not characters
      {8, ""},
      {9, "a\\b'c"},
  };
  // The second time, the same reads are answered from what the first kept.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : kCases) {
      towns.SetNumberFilter(c.townId, town_field::kTownId);
      ASSERT_TRUE(towns.Next()) << c.townId;
      EXPECT_EQ(towns.FieldText(town_field::kTown), c.town) << c.townId;
      EXPECT_FALSE(towns.Next()) << c.townId;
    }
  }
  // The text filters find the stored bytes exactly.
  towns.SetFilter("a\\b'c", town_field::kTown);
  ASSERT_TRUE(towns.Next());
  EXPECT_STREQ(towns.FieldText(town_field::kTownId), "9");
}

// One read through the handler's own interface, with every column bound to
// a buffer of its own; released by the destructor.
class Read {
 public:
  Read(IOHandler* handler, const std::string& statement, int columns)
      : buffers_(columns), nulls_(columns) {
    cursor_ = handler->CreateCursor();
    cursor_->Execute(statement.c_str());
    for (int i = 0; i < columns; ++i) {
      cursor_->BindColumn(i, buffers_[i].data(), kMaxLength, &nulls_[i]);
    }
    cursor_->EndBind();
  }
  ~Read() { cursor_->Release(); }
  Read(const Read&) = delete;
  Read& operator=(const Read&) = delete;

  // The next row as its values joined by "|"; "end" when there is none.
  std::string Next() {
    if (!cursor_->Fetch()) return "end";
    std::string row;
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
      if (i > 0) row += '|';
      row += buffers_[i].data();
    }
    return row;
  }

 private:
  static constexpr std::uint32_t kMaxLength = 40;
  IOCursor* cursor_;
  std::vector<std::array<char, kMaxLength + 1>> buffers_;
  std::vector<unsigned char> nulls_;
};

// The text of the statement that the backend of application name last ran.
std::string LastStatement(const std::string& application) {
  ProgramResult result =
      RunProgram("psql -X -At -d postgres -c " +
                 ShellQuote("SELECT query FROM pg_stat_activity WHERE application_name = '" +
                            application + "'"));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out;
}

// Groups of 0, 1, 100, 101 and 1100 rows around the probe's 100, read again
// and again while a long read stays open across its fetch batches and
// another one is read a row at a time: each read gives exactly its own rows.
TEST(PostgresHandlerReads, ShortAndLongReadsInterleave) {
  ASSERT_FALSE(Host().empty()) << "run under tests/postgres/with_server.sh";
  MakeDatabase("handler_groups",
               "CREATE TABLE grp (g integer, k integer, v text);"
               "INSERT INTO grp SELECT n, k, 'v' || n || '.' || k FROM unnest(ARRAY[1,100,101,"
               "1100]) n, generate_series(1, n) k;"
               "CREATE INDEX ON grp (g, k);"
               "CREATE TABLE seq (id integer);"
               "INSERT INTO seq SELECT i FROM generate_series(1, 2500) i");
  HandlerRun run("dbname=handler_groups application_name=zb_groups");
  Read longRead(run.handler, "SELECT id FROM seq ORDER BY id", 1);
  EXPECT_NE(LastStatement("zb_groups").find("DECLARE"), std::string::npos);
  Read slowRead(run.handler, "SELECT g,k FROM grp WHERE g=1100 ORDER BY k", 2);
  const int kSizes[] = {0, 1, 100, 101, 1100};
  int slowRow = 0;
  for (int id = 1; id <= 2500; ++id) {
    ASSERT_EQ(longRead.Next(), std::to_string(id));
    if (id % 10 != 0) continue;
    int size = kSizes[(id / 10) % 5];
    Read group(run.handler,
               "SELECT v FROM grp WHERE g=" + std::to_string(size) + " ORDER BY k", 1);
    if (size <= 100 && id <= 50) {
      // A read of the probe's size or less runs as a prepared statement.
      std::string last = LastStatement("zb_groups");
      EXPECT_NE(last.find("WHERE g=$1 ORDER BY k LIMIT 101"), std::string::npos) << last;
    }
    for (int k = 1; k <= size; ++k) {
      ASSERT_EQ(group.Next(), "v" + std::to_string(size) + "." + std::to_string(k));
    }
    ASSERT_EQ(group.Next(), "end") << size;
    if (slowRow < 1100) {
      ++slowRow;
      ASSERT_EQ(slowRead.Next(), "1100|" + std::to_string(slowRow));
    }
  }
  EXPECT_EQ(longRead.Next(), "end");
  EXPECT_EQ(slowRow, 250);
}

// Lookups by whole numbers for every row of a long read, as a listing
// makes them, which the handler answers a batch at a time: each gives
// exactly the rows, in the order, that a read of its own gives. Keys with
// 0, 1, 3 and 101 rows (more than a probe's 100) and NULL; a lookup of two
// keys without an order, with one or two rows; and a numeric key column,
// whose text ("3.0") is not the number asked for.
TEST(PostgresHandlerReads, LookupsOfALongReadGiveTheirOwnRows) {
  ASSERT_FALSE(Host().empty()) << "run under tests/postgres/with_server.sh";
  MakeDatabase("handler_batches",
               "CREATE TABLE drv (id integer, t integer, s integer);"
               "INSERT INTO drv SELECT i, NULLIF(i % 13, 0), i % 5 FROM generate_series(1, 2500) i;"
               // t % 4 gives 0, 1, 3 or 101 rows, stored last row first.
               "CREATE TABLE one (t integer, n integer, v text, RecordNumber bigint);"
               "INSERT INTO one SELECT t, n, 'o' || t || '.' || n, 1000 * t - n "
               "FROM generate_series(1, 12) t, generate_series(101, 1, -1) n "
               "WHERE n <= (ARRAY[0, 1, 3, 101])[t % 4 + 1] ORDER BY t, n DESC;"
               // (t + s) % 6 = 0: two rows, else one.
               "CREATE TABLE pair (t integer, s integer, v text);"
               "INSERT INTO pair SELECT t, s, 'p' || t || '.' || s FROM generate_series(1, 12) t,"
               " generate_series(0, 4) s;"
               "INSERT INTO pair SELECT t, s, 'q' || t || '.' || s FROM generate_series(1, 12) t,"
               " generate_series(0, 4) s WHERE (t + s) % 6 = 0;"
               "CREATE TABLE num (t numeric, v text, RecordNumber bigint);"
               "INSERT INTO num SELECT (t || '.0')::numeric, 'n' || t, t FROM generate_series(1, 12) t");
  // The lookups of the row id; which statement the server ran last when
  // last is given.
  auto lookUp = [](IOHandler* handler, int id, std::string* last) {
    const int t = id % 13;
    const int s = id % 5;
    const std::string tText = t == 0 ? "NULL" : std::to_string(t);
    {
      Read one(handler, "SELECT t,n,v FROM one WHERE t=" + tText +
                   " ORDER BY t NULLS FIRST,n NULLS FIRST,RecordNumber",
               3);
      const int count = t == 0 ? 0 : std::vector<int>{0, 1, 3, 101}[t % 4];
      for (int n = 1; n <= count; ++n) {
        ASSERT_EQ(one.Next(), std::to_string(t) + "|" + std::to_string(n) + "|o" +
                                  std::to_string(t) + "." + std::to_string(n))
            << id;
      }
      ASSERT_EQ(one.Next(), "end") << id;
    }
    if (last != nullptr) *last = LastStatement("zb_batches");
    if (t == 0) return;
    Read pair(handler,
              "SELECT t,s,v FROM pair WHERE t=" + tText + " AND s=" + std::to_string(s), 3);
    std::vector<std::string> rows;
    for (std::string row = pair.Next(); row != "end"; row = pair.Next()) rows.push_back(row);
    std::sort(rows.begin(), rows.end());  // no order asked for
    const std::string key = tText + "|" + std::to_string(s) + "|";
    std::vector<std::string> expected{key + "p" + tText + "." + std::to_string(s)};
    if ((t + s) % 6 == 0) expected.push_back(key + "q" + tText + "." + std::to_string(s));
    ASSERT_EQ(rows, expected) << id;

    Read num(handler,
             "SELECT t,v FROM num WHERE t=" + tText + " ORDER BY t NULLS FIRST,RecordNumber", 2);
    ASSERT_EQ(num.Next(), tText + ".0|n" + tText) << id;
    ASSERT_EQ(num.Next(), "end") << id;
  };
  // A long read (a server-side cursor), and a short one (a probe's rows).
  for (int last : {2500, 60}) {
    SCOPED_TRACE(last);
    HandlerRun run("dbname=handler_batches application_name=zb_batches");
    Read drive(run.handler,
               "SELECT id,t,s FROM drv WHERE id<=" + std::to_string(last) + " ORDER BY id", 3);
    for (int id = 1; id <= last; ++id) {
      const int t = id % 13;
      ASSERT_EQ(drive.Next(), std::to_string(id) + "|" + (t == 0 ? "" : std::to_string(t)) +
                                  "|" + std::to_string(id % 5));
      // The shape's second lookup of a read asks for the whole batch.
      std::string statement;
      lookUp(run.handler, id, id == 2 ? &statement : nullptr);
      if (id == 2) {
        EXPECT_NE(statement.find("=ANY($1::int8[])"), std::string::npos) << statement;
      }
    }
    EXPECT_EQ(drive.Next(), "end");
  }
}

TEST(PostgresHandlerErrors, OneLineNamingTheHandlerAndTheServersText) {
  ASSERT_FALSE(Host().empty()) << "run under tests/postgres/with_server.sh";
  MakeDatabase("handler_empty", "");
  MakeDatabase("handler_wrong", "CREATE TABLE town (Name text)");
  std::string host = Host();
  struct Case {
    std::string conninfo;
    std::string start;  // the message starts with this
    std::string part;   // and holds this
  };
  const Case kCases[] = {
      {"host=/nonexistent/zb dbname=x",
       "PostgreSQL error on dbname=x host=/nonexistent/zb: connection to server on socket",
       "No such file or directory"},
      {"dbname=handler_rows user=nobody password=s3cret",
       "PostgreSQL error on user=nobody dbname=handler_rows: connection to server on socket",
       "role \"nobody\" does not exist"},
      {"dbname=nosuch", "PostgreSQL error on dbname=nosuch: ", "database \"nosuch\" does not exist"},
      {"dbname=handler_empty", "PostgreSQL error on dbname=handler_empty: ",
       "relation \"town\" does not exist"},
      {"dbname=handler_wrong", "PostgreSQL error on dbname=handler_wrong: ",
       "column \"townid\" does not exist"},
      {"postgresql://nobody:s3cret@/handler_rows?host=" + host,
       "PostgreSQL error on user=nobody dbname=handler_rows host=" + host + ": ",
       "role \"nobody\" does not exist"},
      {"dbname", "PostgreSQL error on (an invalid connection string: missing \"=\" after",
       "connection"},
  };
  for (const Case& c : kCases) {
    std::string message = ReadError(c.conninfo);
    EXPECT_EQ(message.substr(0, c.start.size()), c.start) << message;
    EXPECT_NE(message.find(c.part), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
  }
}

// No password a connection string holds shows in any message: the password
// options, the password of a URI inside any value, as written or
// percent-encoded, quoted or escaped, and wherever else the same text occurs
// (a dbname that the server repeats). zoekbaak's handler and zbtool
// to-postgres alike.
TEST(PostgresHandlerErrors, NoPasswordInAnyMessage) {
  ASSERT_FALSE(Host().empty()) << "run under tests/postgres/with_server.sh";
  MakeDatabase("handler_empty", "");
  struct Case {
    std::string conninfo;
    std::vector<std::string> secrets;  // none of them is in any message
    bool connects;                     // the failure comes after connecting
  };
  const Case kCases[] = {
      {"dbname='postgresql://zb:s3cret@/gids'", {"s3cret"}, false},
      {"dbname='user=zb password=s3cret dbname=nosuch'", {"s3cret"}, false},
      {"dbname='postgresql:///gids?password=s3cret'", {"s3cret"}, false},
      {"dbname='copy of postgresql://zb:s3cret@db/gids'", {"s3cret"}, false},
      {"dbname='postgresql://zb:s3%63ret@/gids'", {"s3cret", "s3%63ret"}, false},
      {"host='postgresql://zb:s3cret@/gids'", {"s3cret"}, false},
      {"service=s3cret password=s3cret", {"s3cret"}, false},
      {"password=s3cret s3cret", {"s3cret"}, false},  // libpq's complaint quotes the word
      {"postgresql:///gids?password=s3cret&x=s3cret", {"s3cret"}, false},
      {"postgresql://zb:s3cret@/s3cret", {"s3cret"}, false},
      {"dbname='s3 cret' password='s3 cret'", {"s3 cret"}, false},
      {"dbname='it\\'s' password = 'it\\'s'", {"it's", "it\\'s"}, false},
      {"sslpassword=s3cret dbname=s3cret", {"s3cret"}, false},
      {"dbname=handler_empty application_name=s3cret password=s3cret", {"s3cret"}, true},
  };
  for (const Case& c : kCases) {
    std::string handler = ReadError(c.conninfo);
    EXPECT_EQ(handler.rfind("PostgreSQL error on ", 0), 0u) << handler;
    ProgramResult load = RunProgram(std::string(ZB_BINARY_DIR) + "/zbtool to-postgres --quiet " +
                                    ShellQuote(std::string(ZB_SOURCE_DIR) +
                                               "/tests/fixtures/malformed") +
                                    " " + ShellQuote(c.conninfo));
    EXPECT_EQ(load.exitStatus, 1) << c.conninfo;
    if (!c.connects) {
      EXPECT_EQ(load.err.rfind("zbtool to-postgres: PostgreSQL error on ", 0), 0u) << load.err;
    }
    EXPECT_EQ(handler.find('\n'), std::string::npos) << handler;
    EXPECT_EQ(load.err.find('\n'), load.err.size() - 1) << load.err;  // one line
    for (const std::string& message : {handler, load.err}) {
      for (const std::string& secret : c.secrets) {
        EXPECT_EQ(message.find(secret), std::string::npos) << c.conninfo << "\n" << message;
      }
    }
  }
  // What is masked is the secret only: the rest of the message stays.
  EXPECT_EQ(ReadError("dbname=handler_empty application_name=s3cret password=s3cret"),
            "PostgreSQL error on dbname=handler_empty application_name=***: relation \"town\" "
            "does not exist");
}

TEST(PostgresHandlerErrors, ConnectionLostDuringAFetch) {
  ASSERT_FALSE(Host().empty()) << "run under tests/postgres/with_server.sh";
  MakeDatabase("handler_lost",
               "CREATE TABLE town (TownId integer, Town text, RecordNumber bigint);"
               "INSERT INTO town SELECT i, 'Stad' FROM generate_series(1, 500) i");
  std::string message;
  int rows = 0;
  try {
    HandlerRun run("dbname=handler_lost application_name=zb_victim");
    TownTable towns(run.Source());
    towns.Open("r");
    while (towns.Next()) {
      if (++rows == 1) {
        Psql("postgres",
             "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
             "WHERE application_name = 'zb_victim'");
      }
    }
  } catch (const FatalError& e) {
    message = e.Text();
  }
  // The first batch was already here; the next fetch finds the backend gone.
  EXPECT_EQ(rows, 100);
  EXPECT_EQ(message.rfind("PostgreSQL error on dbname=handler_lost application_name=zb_victim: ", 0),
            0u)
      << message;
  EXPECT_NE(message.find("terminat"), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

// The message of the fatal error that reading the towns whose field is each
// of values, one read each, from database raises; empty when none is raised.
// *rows counts the reads done.
std::string ProbeError(const std::string& database, std::uint32_t field,
                       const std::vector<std::string>& values, int* rows) {
  *rows = 0;
  try {
    HandlerRun run("dbname=" + database);
    TownTable towns(run.Source());
    towns.Open("r");
    for (const std::string& value : values) {
      towns.SetFilter(value.c_str(), field);
      towns.Next();
      ++*rows;
    }
  } catch (const FatalError& e) {
    return e.Text();
  }
  return "";
}

// A statement that fails once its shape is prepared fails as the literal one
// would: a value the column's type cannot read, a number for a text column.
TEST(PostgresHandlerErrors, StatementFailureOfAShortRead) {
  ASSERT_FALSE(Host().empty()) << "run under tests/postgres/with_server.sh";
  MakeDatabase("handler_typed",
               "CREATE TABLE town (TownId integer, Town integer, RecordNumber bigint);"
               "INSERT INTO town VALUES (1, 1, 1), (2, 2, 2)");
  MakeDatabase("handler_textid", "CREATE TABLE town (TownId text, Town text, RecordNumber bigint)");
  struct Case {
    std::string database;
    std::uint32_t field;
    std::vector<std::string> values;
    int rows;  // reads done before the failure
    std::string message;
  };
  const Case kCases[] = {
      {"handler_typed", town_field::kTown, {"1", "2", "1", "x1"}, 3,
       "PostgreSQL error on dbname=handler_typed: invalid input syntax for type integer: "
       "\"x1\""},
      {"handler_textid", town_field::kTownId, {"1"}, 0,
       "PostgreSQL error on dbname=handler_textid: operator does not exist: text = integer"},
  };
  for (const Case& c : kCases) {
    int rows = 0;
    EXPECT_EQ(ProbeError(c.database, c.field, c.values, &rows), c.message);
    EXPECT_EQ(rows, c.rows) << c.database;
  }
}

TEST(PostgresHandlerErrors, ConnectionLostDuringShortReads) {
  ASSERT_FALSE(Host().empty()) << "run under tests/postgres/with_server.sh";
  MakeDatabase("handler_lost_short",
               "CREATE TABLE town (TownId integer, Town text, RecordNumber bigint);"
               "INSERT INTO town SELECT i, 'Stad' || i FROM generate_series(1, 500) i");
  std::string message;
  int rows = 0;
  try {
    HandlerRun run("dbname=handler_lost_short application_name=zb_victim_short");
    TownTable town(run.Source());
    town.Open("r");
    // No cursor is read meanwhile, so that no batch answers these reads in
    // advance: each one goes to the server.
    for (; rows < 500; ++rows) {
      // Enough reads of one shape that it runs prepared, then the backend goes.
      if (rows == 10) {
        Psql("postgres",
             "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
             "WHERE application_name = 'zb_victim_short'");
      }
      town.SetNumberFilter(rows + 1, town_field::kTownId);
      ASSERT_TRUE(town.Next());
      ASSERT_EQ(town.FieldText(town_field::kTown), "Stad" + std::to_string(rows + 1));
    }
  } catch (const FatalError& e) {
    message = e.Text();
  }
  EXPECT_EQ(rows, 10);
  EXPECT_EQ(message.rfind(
                "PostgreSQL error on dbname=handler_lost_short application_name=zb_victim_short: ",
                0),
            0u)
      << message;
  EXPECT_NE(message.find("terminat"), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

}  // namespace

namespace {

// zbtool to-postgres: one transaction, and existing tables only with --replace.
ProgramResult Load(const std::string& fixture, const std::string& database,
                   const std::string& option = "") {
  return RunProgram(std::string(ZB_BINARY_DIR) + "/zbtool to-postgres " + option + " " +
                    ShellQuote(std::string(ZB_SOURCE_DIR) + "/tests/fixtures/" + fixture) + " " +
                    ShellQuote("dbname=" + database));
}

// The directory tables in database with their row counts, as "info 3,...".
std::string Tables(const std::string& database) {
  ProgramResult result = RunProgram(
      "psql -X -At -d " + ShellQuote(database) + " -c " +
      ShellQuote("SELECT string_agg(relname || ' ' || reltuples::bigint, ',' ORDER BY relname) "
                 "FROM pg_class WHERE relname IN ('subscriber','info','street','town') "
                 "AND relkind = 'r'"));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out;
}

TEST(ToPostgres, LoadsInOneTransactionAndReplacesOnlyWhenAsked) {
  ASSERT_FALSE(Host().empty()) << "run under tests/postgres/with_server.sh";
  MakeDatabase("load_target", "");
  ProgramResult malformed = Load("malformed", "load_target");
  EXPECT_EQ(malformed.exitStatus, 1);
  EXPECT_NE(malformed.err.find("malformed/"), std::string::npos) << malformed.err;
  EXPECT_NE(malformed.err.find(" line "), std::string::npos) << malformed.err;
  EXPECT_EQ(Tables("load_target"), "\n");  // the failed load left nothing

  ProgramResult first = Load("basic", "load_target");
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  std::string loaded = Tables("load_target");
  EXPECT_EQ(loaded, "info 8,street 3,subscriber 8,town 3\n");

  ProgramResult again = Load("basic", "load_target");
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_EQ(again.err,
            "zbtool to-postgres: the database already holds the directory tables "
            "(info, street, subscriber, town); use --replace to replace them\n");
  // A failed replacement keeps the old tables.
  EXPECT_EQ(Load("malformed", "load_target", "--replace").exitStatus, 1);
  EXPECT_EQ(Tables("load_target"), loaded);
  ProgramResult replaced = Load("basic", "load_target", "--replace");
  EXPECT_EQ(replaced.exitStatus, 0) << replaced.err;
  EXPECT_EQ(Tables("load_target"), loaded);
}

}  // namespace

namespace {

// A database loaded with the basic fixture, whose table is then a view over
// a function that raises a WARNING (the one a server sends as it shuts down)
// at every read, and, with fails, an error after it.
void MakeNoisyDatabase(const std::string& name, const std::string& table, bool fails) {
  MakeDatabase(name, "");
  ProgramResult loaded = Load("basic", name);
  ASSERT_EQ(loaded.exitStatus, 0) << loaded.err;
  Psql(name, "ALTER TABLE " + table + " RENAME TO " + table + "_rows;"
             "CREATE FUNCTION noisy() RETURNS SETOF " + table + "_rows LANGUAGE plpgsql AS $$"
             "BEGIN RAISE WARNING 'terminating connection due to immediate shutdown command';" +
             (fails ? "RAISE EXCEPTION 'the server is gone';" : "") +
             "RETURN QUERY SELECT * FROM " + table + "_rows; END$$;"
             "CREATE VIEW " + table + " AS SELECT * FROM noisy()");
}

// The server's notices are not printed: a run that succeeds writes nothing
// to standard error, one that fails writes its one line, there or to the -O
// file, and zbtool to-postgres writes nothing either.
TEST(PostgresNotices, AreNotPrinted) {
  ASSERT_FALSE(Host().empty()) << "run under tests/postgres/with_server.sh";
  MakeNoisyDatabase("notices_read", "town", false);
  MakeNoisyDatabase("notices_fail", "street", true);
  const std::string zoekbaak = std::string(ZB_BINARY_DIR) + "/zoekbaak";
  ProgramResult text = RunProgram(zoekbaak + " -n Jansen",
                                  std::string(ZB_SOURCE_DIR) + "/tests/fixtures/basic");
  ASSERT_EQ(text.exitStatus, 0) << text.err;

  ProgramResult read = RunProgram(zoekbaak + " -I postgres,dbname=notices_read -n Jansen");
  EXPECT_EQ(read.exitStatus, 0);
  EXPECT_EQ(read.out, text.out);
  EXPECT_EQ(read.err, "");

  const std::string error = "PostgreSQL error on dbname=notices_fail: the server is gone\n";
  ProgramResult failed = RunProgram(zoekbaak + " -I postgres,dbname=notices_fail -n Jansen");
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.err, error);
  ScratchDir scratch;
  ProgramResult logged = RunProgram(zoekbaak + " -O " + ShellQuote(scratch.File("log")) +
                                    " -I postgres,dbname=notices_fail -n Jansen");
  EXPECT_EQ(logged.exitStatus, 1);
  EXPECT_EQ(logged.err, "");
  std::string log = ReadFileBytes(scratch.File("log"));
  EXPECT_EQ(log.substr(log.size() < error.size() ? 0 : log.size() - error.size()), error) << log;
  EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;

  // --replace where only some of the tables exist: DROP TABLE IF EXISTS
  // sends a NOTICE for each missing one.
  MakeDatabase("notices_load", "CREATE TABLE town (TownId integer, Town text)");
  ProgramResult replaced = Load("basic", "notices_load", "--replace --quiet");
  EXPECT_EQ(replaced.exitStatus, 0);
  EXPECT_EQ(replaced.err, "");
}

}  // namespace
