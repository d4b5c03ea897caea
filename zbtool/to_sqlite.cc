/*
 * Loads a text directory into a freshly created SQLite file within a single transaction.
 * CopyDirectoryToSqlite opens the file through NewDatabase, begins the transaction and has
 * CopyTable create and fill the tables in turn: each line is split, checked and bound field by
 * field to a prepared INSERT. The indexes follow once the rows are in, and then the commit. A
 * failure is thrown as an exception, and NewDatabase, unwinding, closes and deletes the unfinished
 * file.
 */
#include "zbtool/to_sqlite.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/fail.h"
#include "platform/executable_path.h"
#include "table/table.h"
#include "zbtool/database_indexes.h"
#include "zbtool/directory_format.h"
#include "zbtool/options.h"
#include "zbtool/progress.h"
#include "zbtool/record_io.h"

namespace {

const char kToSqliteUsage[] =
    "usage: zbtool to-sqlite [--quiet] DIR DB\n"
    "Copies the directory in DIR (subscriber.txt, info.txt, street.txt, town.txt)\n"
    "into a new SQLite database DB, to be searched with zoekbaak -I sqlite,DB.\n"
    "--quiet shows no progress line on standard error.\n";

// A decimal integer written without leading zeros, sign "+" or blanks: what
// an INTEGER column gives back unchanged. (The numbers of the directory are
// 32-bit values; CheckFieldValues has refused every other text.)
bool IsPlainInteger(std::string_view text) {
  std::size_t digits = text.size();
  std::size_t start = 0;
  if (!text.empty() && text[0] == '-') {
    start = 1;
    --digits;
  }
  // Eighteen digits always fit a signed 64-bit integer; nineteen might not.
  if (digits == 0 || digits > 18) return false;
  // A lone "0" passes. "007" fails for its leading zeros and "-0" because it would come back as
  // "0".
  if (text[start] == '0' && (digits > 1 || start == 1)) return false;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The new database file: closed by the destructor, and removed unless
// Commit() was reached.
class NewDatabase {
 public:
  explicit NewDatabase(const std::string& path) : path_(path) {
    std::error_code error;
    // A path whose existence cannot be determined is refused too. Throwing from the constructor
    // means the destructor does not run, so a file found here is left untouched.
    if (std::filesystem::exists(path, error) || error) {
      Fail(false, "%s already exists; to-sqlite only writes a new database", path.c_str());
    }
  }
  NewDatabase(const NewDatabase&) = delete;
  NewDatabase& operator=(const NewDatabase&) = delete;
  ~NewDatabase() {
    // Closing a null handle does nothing, which covers both a Create() never reached and a
    // Commit() that has already closed. The close comes before the removal so that the file is no
    // longer open when it is deleted.
    sqlite3_close_v2(db_);
    if (created_ && !committed_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
      std::filesystem::remove(path_ + "-journal", ignored);
    }
  }

  // Creates the file. Kept out of the constructor so that the destructor
  // cleans up after a failure here too.
  void Create() {
    // Set before the open, because a failing open may already have made the file, and the
    // destructor removes only what created_ claims.
    created_ = true;
    int result = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 nullptr);
    if (result != SQLITE_OK) FailWithSqliteError("open");
  }

  void Execute(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      FailWithSqliteError(sql.c_str());
    }
  }
  // Ends the transaction and closes the file. Every InsertStatement must be gone by now:
  // sqlite3_close, unlike the destructor's sqlite3_close_v2, reports an error while a statement is
  // still unfinalized. committed_ is set last, so a failed COMMIT or close still gets the file
  // deleted.
  void Commit() {
    Execute("COMMIT");
    if (sqlite3_close(db_) != SQLITE_OK) FailWithSqliteError("close");
    db_ = nullptr;
    committed_ = true;
  }

  sqlite3* Handle() const { return db_; }
  [[noreturn]] void FailWithSqliteError(const char* doing) const {
    // sqlite3_open_v2 leaves the handle null only when it could not allocate one; after other open
    // errors the handle still carries the message.
    Fail(false, "SQLite error on %s (%s): %s", path_.c_str(), doing,
         db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
  bool created_ = false;
  bool committed_ = false;
};

// A prepared INSERT for one table, finalized by the destructor.
class InsertStatement {
 public:
  // Prepares one parameter per field plus one for the record number: town, with its two fields,
  // gives "INSERT INTO town VALUES (?,?,?)". No column names are listed, so the order must be that
  // of CreateTableSql, and the table must exist already.
  InsertStatement(NewDatabase& db, const Table& schema) : db_(db), schema_(schema) {
    std::string sql = std::string("INSERT INTO ") + schema.TableName() + " VALUES (";
    for (std::uint32_t i = 0; i < schema.FieldCount(); ++i) sql += i == 0 ? "?" : ",?";
    sql += ",?)";  // the record number
    if (sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
      db.FailWithSqliteError(sql.c_str());
    }
  }
  InsertStatement(const InsertStatement&) = delete;
  InsertStatement& operator=(const InsertStatement&) = delete;
  ~InsertStatement() { sqlite3_finalize(statement_); }

  // The record at place recordNumber of its file. REQUIRES: fields holds
  // FieldCount() texts.
  void Insert(const std::string_view* fields, std::int64_t recordNumber) {
    for (std::uint32_t i = 0; i < schema_.FieldCount(); ++i) {
      // SQLite numbers its parameters from 1.
      int column = static_cast<int>(i) + 1;
      std::string_view text = fields[i];
      int result;
      // Tested first, so that an empty numeric field becomes NULL and not an empty BLOB.
      if (text.empty()) {
        result = sqlite3_bind_null(statement_, column);
      } else if (!schema_.FieldAt(i).numeric) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on how
        // long the caller's text lives.
        result = sqlite3_bind_text(statement_, column, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
      } else if (IsPlainInteger(text)) {
        result = sqlite3_bind_int64(statement_, column, NumberValue(text));
      } else {
        result = sqlite3_bind_blob(statement_, column, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
      }
      if (result != SQLITE_OK) db_.FailWithSqliteError("bind");
    }
    if (sqlite3_bind_int64(statement_, static_cast<int>(schema_.FieldCount()) + 1,
                           recordNumber) != SQLITE_OK) {
      db_.FailWithSqliteError("bind");
    }
    if (sqlite3_step(statement_) != SQLITE_DONE) db_.FailWithSqliteError("insert");
    // Makes the statement ready to run again. The old bindings survive a reset, but the next call
    // binds every parameter anew, NULLs included, so no value leaks into the next row.
    sqlite3_reset(statement_);
  }

 private:
  // Both are references: the database and the schema must outlive the statement.
  NewDatabase& db_;
  const Table& schema_;
  sqlite3_stmt* statement_ = nullptr;
};

// For town this gives "CREATE TABLE town (TownId INTEGER, Town TEXT, RecordNumber INTEGER PRIMARY
// KEY)".
std::string CreateTableSql(const Table& schema) {
  std::string sql = std::string("CREATE TABLE ") + schema.TableName() + " (";
  for (std::uint32_t i = 0; i < schema.FieldCount(); ++i) {
    const FieldDef& field = schema.FieldAt(i);
    if (i > 0) sql += ", ";
    sql += field.name;
    sql += field.numeric ? " INTEGER" : " TEXT";
  }
  // The rowid itself: rows are stored, and an index on other columns ends, in
  // file order at no extra cost.
  return sql + ", " + Table::kRecordNumberColumn + " INTEGER PRIMARY KEY)";
}

// Returns the number of rows loaded.
std::uint64_t CopyTable(NewDatabase& db, const std::string& dir, DirectoryTable table) {
  const Table& schema = SchemaOf(table);
  db.Execute(CreateTableSql(schema));
  InsertStatement insert(db, schema);

  std::string path = platform::JoinPath(dir, TableFileName(table));
  const RecordSplitter splitter(schema);
  LineReader reader(path);
  Progress progress("loading", TableFileName(table));
  progress.SetTotalBytes(reader.Size());
  std::string_view line;
  std::string label;
  std::string_view fields[kMaxFields];
  std::int64_t recordNumber = 0;
  while (reader.Next(&line)) {
    if (line.back() != '\n') break;  // bytes after the last LF are no record
    if (reader.LineNumber() == 1 && splitter.IsHeader(line)) continue;
    label = path + " line " + std::to_string(reader.LineNumber());
    splitter.Split(line, label.c_str(), fields);
    // Must come before Insert, which takes any numeric text that is not a plain integer as a BLOB
    // and would store "1x" without complaint.
    CheckFieldValues(schema, fields, ValueRules::kReadable, label.c_str());
    insert.Insert(fields, ++recordNumber);
    progress.Tick(reader.BytesRead());
  }
  // Raised once per inserted row from 0, the last record number is also the row count.
  return static_cast<std::uint64_t>(recordNumber);
}

// Called after the rows are in: building an index once over a full table is cheaper than updating
// it at every insert. SQLite sorts NULLs first by itself, hence the placement passed here.
void CreateIndexes(NewDatabase& db) {
  for (const std::string& statement : DirectoryIndexStatements(NullPlacement::kFirstByDefault)) {
    db.Execute(statement);
  }
}

}  // namespace

std::string CopyDirectoryToSqlite(const std::string& dir, const std::string& dbPath) {
  NewDatabase db(dbPath);
  db.Create();
  // Tables, rows and indexes share this transaction, which also spares SQLite a commit for every
  // insert.
  db.Execute("BEGIN");
  std::uint64_t rows[kDirectoryTableCount] = {0, 0, 0, 0};
  // The table's enum value doubles as its index in rows, so the values must run from 0 without
  // gaps.
  for (int t = 0; t < kDirectoryTableCount; ++t) {
    rows[t] = CopyTable(db, dir, static_cast<DirectoryTable>(t));
  }
  CreateIndexes(db);
  db.Commit();
  return DatabaseLoadSummary(dbPath, rows);
}

int RunToSqlite(int argc, char** argv) {
  OptionParser options(argc, argv, "to-sqlite", kToSqliteUsage, {{"quiet", false}});
  while (options.NextOption()) {
    if (options.Is("--quiet")) {
      SetProgressLinesWanted(false);
    } else {
      options.Unknown();
    }
  }
  // Answered before the operands are taken, so help can be asked for without DIR and DB.
  if (options.HelpAsked()) return options.ShowHelp();
  std::string dir = options.Operand("DIR");
  std::string db = options.Operand("DB");
  options.NoMoreOperands();
  std::string summary = CopyDirectoryToSqlite(dir, db);
  std::printf("%s\n", summary.c_str());
  return 0;
}
