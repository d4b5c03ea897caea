#include "zbtool/to_postgres.h"

#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/fail.h"
#include "handler/postgres/connection_text.h"
#include "platform/executable_path.h"
#include "table/table.h"
#include "zbtool/database_indexes.h"
#include "zbtool/directory_format.h"
#include "zbtool/directory_writer.h"
#include "zbtool/options.h"
#include "zbtool/progress.h"
#include "zbtool/record_io.h"

namespace {

const char kToPostgresUsage[] =
    "usage: zbtool to-postgres [--replace] [--quiet] DIR CONNINFO\n"
    "Copies the directory in DIR (subscriber.txt, info.txt, street.txt, town.txt)\n"
    "into the PostgreSQL database that the libpq connection string CONNINFO names\n"
    "(\"\" for libpq's defaults), to be searched with zoekbaak -I postgres,CONNINFO.\n"
    "The load is one transaction. A database that already holds the tables is\n"
    "refused; --replace drops them and loads them anew.\n"
    "--quiet shows no progress line on standard error.\n";

// COPY data is sent in pieces of about this size.
constexpr std::size_t kCopyChunk = 1 << 20;

// Owns one PGresult.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }

 private:
  PGresult* result_;
};

// The connection of one load; closed by the destructor, which also ends an
// unfinished transaction (the server rolls it back).
class Database {
 public:
  explicit Database(const std::string& conninfo)
      : text_(conninfo.c_str()), connection_(PQconnectdb(conninfo.c_str())) {
    if (connection_ == nullptr) Fail(false, "%s", text_.Error(nullptr, "out of memory").c_str());
    if (PQstatus(connection_) != CONNECTION_OK) {
      // The destructor does not run for a constructor that fails.
      std::string message = text_.Error("connect", PQerrorMessage(connection_));
      PQfinish(connection_);
      Fail(false, "%s", message.c_str());
    }
    pgtext::IgnoreNotices(connection_);
  }
  ~Database() { PQfinish(connection_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs sql (one or more statements) and returns the last result, which must
  // have status expected.
  PGresult* Run(const std::string& sql, ExecStatusType expected = PGRES_COMMAND_OK) {
    PGresult* result = PQexec(connection_, sql.c_str());
    Check(result, expected, sql.c_str());
    return result;
  }
  void Execute(const std::string& sql) { Result done(Run(sql)); }

  // Ends the run unless result has status expected; frees it then.
  void Check(PGresult* result, ExecStatusType expected, const char* doing) {
    if (result == nullptr) FailWithConnectionError(doing);
    if (PQresultStatus(result) == expected) return;
    Result owned(result);
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    if (primary == nullptr) FailWithConnectionError(doing);
    FailWithText(doing, primary);
  }

  // Sends bytes of the COPY in progress.
  void PutCopyData(const std::string& bytes) {
    if (PQputCopyData(connection_, bytes.data(), static_cast<int>(bytes.size())) != 1) {
      FailWithConnectionError("COPY");
    }
  }
  void EndCopy(const char* doing) {
    if (PQputCopyEnd(connection_, nullptr) != 1) FailWithConnectionError(doing);
    PGresult* result = PQgetResult(connection_);
    Check(result, PGRES_COMMAND_OK, doing);
    PQclear(result);
    // Drains the command; the next one may be sent then.
    while ((result = PQgetResult(connection_)) != nullptr) PQclear(result);
  }

  // The connection string as messages show it (no password).
  const std::string& Shown() const { return text_.Shown(); }

  [[noreturn]] void FailWithConnectionError(const char* doing) const {
    FailWithText(doing, PQerrorMessage(connection_));
  }
  [[noreturn]] void FailWithText(const char* doing, const char* text) const {
    Fail(false, "%s", text_.Error(doing, text).c_str());
  }

 private:
  pgtext::ConnectionText text_;
  PGconn* connection_;
};

std::string CreateTableSql(const Table& schema) {
  std::string sql = std::string("CREATE TABLE ") + schema.TableName() + " (";
  for (std::uint32_t i = 0; i < schema.FieldCount(); ++i) {
    const FieldDef& field = schema.FieldAt(i);
    if (i > 0) sql += ", ";
    sql += field.name;
    sql += field.numeric ? " integer" : " varchar(" + std::to_string(field.maxLength) + ")";
  }
  return sql + ", " + Table::kRecordNumberColumn + " bigint NOT NULL)";
}

// Appends one field in COPY's text format: empty is NULL; a backslash and the
// control bytes COPY gives a meaning to are escaped, every other byte is sent
// as it is.
void AppendCopyField(std::string_view text, std::string* out) {
  if (text.empty()) {
    *out += "\\N";
    return;
  }
  for (char c : text) {
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\r': *out += "\\r"; break;
      case '\n': *out += "\\n"; break;
      case '\t': *out += "\\t"; break;
      default: *out += c;
    }
  }
}

// Returns the number of rows loaded.
std::uint64_t CopyTable(Database& db, const std::string& dir, DirectoryTable table) {
  const Table& schema = SchemaOf(table);
  db.Execute(CreateTableSql(schema));
  std::string copy = std::string("COPY ") + schema.TableName() + " FROM STDIN";
  Result started(db.Run(copy, PGRES_COPY_IN));

  std::string path = platform::JoinPath(dir, TableFileName(table));
  const RecordSplitter splitter(schema);
  LineReader reader(path);
  Progress progress("loading", TableFileName(table));
  progress.SetTotalBytes(reader.Size());
  std::string_view line;
  std::string label;
  std::string_view fields[kMaxFields];
  std::string chunk;
  chunk.reserve(kCopyChunk + 4096);
  std::int64_t recordNumber = 0;
  while (reader.Next(&line)) {
    if (line.back() != '\n') break;  // bytes after the last LF are no record
    if (reader.LineNumber() == 1 && splitter.IsHeader(line)) continue;
    label = path + " line " + std::to_string(reader.LineNumber());
    splitter.Split(line, label.c_str(), fields);
    CheckFieldValues(schema, fields, ValueRules::kReadable, label.c_str());
    const std::uint32_t count = splitter.FieldCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      const FieldDef& field = schema.FieldAt(i);
      // An integer column gives "007" back as "7": only canonical numbers
      // round-trip to the bytes the text files hold.
      if (field.numeric != 0 && !IsCanonicalNumber(fields[i])) {
        Fail(false, "%s: field %s is not a number in canonical form: \"%.*s\"", label.c_str(),
             field.name, static_cast<int>(fields[i].size()), fields[i].data());
      }
      if (i > 0) chunk += '\t';
      AppendCopyField(fields[i], &chunk);
    }
    chunk += '\t';
    chunk += std::to_string(++recordNumber);
    chunk += '\n';
    if (chunk.size() >= kCopyChunk) {
      db.PutCopyData(chunk);
      chunk.clear();
    }
    progress.Tick(reader.BytesRead());
  }
  if (!chunk.empty()) db.PutCopyData(chunk);
  db.EndCopy(copy.c_str());
  return static_cast<std::uint64_t>(recordNumber);
}

void CreateIndexes(Database& db) {
  for (const std::string& statement : DirectoryIndexStatements(NullPlacement::kLastByDefault)) {
    db.Execute(statement);
  }
}

// The directory tables the database already holds, in the search path's
// first schema, as "town, street"; empty when none.
std::string ExistingTables(Database& db) {
  Result found(db.Run(
      "SELECT string_agg(c.relname, ', ' ORDER BY c.relname) FROM pg_catalog.pg_class c "
      "WHERE c.relnamespace = current_schema()::regnamespace "
      "AND c.relname IN ('subscriber', 'info', 'street', 'town')",
      PGRES_TUPLES_OK));
  if (PQntuples(found.get()) != 1 || PQgetisnull(found.get(), 0, 0)) return "";
  return PQgetvalue(found.get(), 0, 0);
}

}  // namespace

std::string CopyDirectoryToPostgres(const std::string& dir, const std::string& conninfo,
                                    bool replace) {
  Database db(conninfo);
  // Texts are ISO-8859-1 bytes; a backslash in a literal is a byte.
  db.Execute("SET client_encoding TO 'LATIN1'; SET standard_conforming_strings TO on; BEGIN");
  std::string existing = ExistingTables(db);
  if (!existing.empty()) {
    if (!replace) {
      Fail(false,
           "the database already holds the directory tables (%s); use --replace to replace them",
           existing.c_str());
    }
    db.Execute("DROP TABLE IF EXISTS subscriber, info, street, town");
  }
  std::uint64_t rows[kDirectoryTableCount] = {0, 0, 0, 0};
  for (int t = 0; t < kDirectoryTableCount; ++t) {
    rows[t] = CopyTable(db, dir, static_cast<DirectoryTable>(t));
  }
  CreateIndexes(db);
  db.Execute("ANALYZE subscriber; ANALYZE info; ANALYZE street; ANALYZE town");
  db.Execute("COMMIT");
  return DatabaseLoadSummary(db.Shown(), rows);
}

int RunToPostgres(int argc, char** argv) {
  OptionParser options(argc, argv, "to-postgres", kToPostgresUsage,
                       {{"replace", false}, {"quiet", false}});
  bool replace = false;
  while (options.NextOption()) {
    if (options.Is("--replace")) {
      replace = true;
    } else if (options.Is("--quiet")) {
      SetProgressLinesWanted(false);
    } else {
      options.Unknown();
    }
  }
  if (options.HelpAsked()) return options.ShowHelp();
  std::string dir = options.Operand("DIR");
  std::string conninfo = options.Operand("CONNINFO");
  options.NoMoreOperands();
  std::string summary = CopyDirectoryToPostgres(dir, conninfo, replace);
  std::printf("%s\n", summary.c_str());
  return 0;
}
