// ZBpostgres.so: a handler library that reads the directory from a
// PostgreSQL server through libpq. Parameter text: a libpq connection string
// ("host=/run/pg dbname=gids", "service=gids", a postgresql:// URI); an empty
// one takes libpq's defaults and the PG* environment variables.
//
// One connection per run, and the whole enquiry in one read-only
// REPEATABLE READ transaction, so that every read sees one snapshot. Each
// Execute becomes a server-side cursor, declared and first fetched in one
// round trip ("DECLARE ...;FETCH 100 ..."); later batches are fetched 1000
// rows at a time, so a read of millions of rows holds one batch in memory.
// Several cursors are open at once and their fetches interleave freely. A
// released cursor is closed by a "CLOSE" that travels in front of the next
// statement sent, so the many short reads of a listing cost one round trip
// each.
//
// The session runs with client_encoding LATIN1 (texts come back as the
// ISO-8859-1 bytes the directory holds; on a LATIN1 or SQL_ASCII database
// nothing is converted at all) and with standard_conforming_strings on, so a
// backslash inside a quoted value is an ordinary byte.
//
// Failures end the run with "PostgreSQL error on CONNECTION: " and the
// server's own message on one line. CONNECTION is the connection string as
// libpq understood it, without any password.

#include <libpq-fe.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "handler/io_handler.h"
#include "handler/postgres/connection_text.h"

namespace {

// Rows asked for with the DECLARE, and with every later FETCH.
constexpr int kFirstBatchRows = 100;
constexpr int kBatchRows = 1000;

[[noreturn]] void FailOutOfMemory() { ZoekbaakFail(0, "PostgreSQL handler: out of memory"); }

// Owns one PGresult.
class Result {
 public:
  explicit Result(PGresult* result = nullptr) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  void Reset(PGresult* result) {
    PQclear(result_);
    result_ = result;
  }
  PGresult* get() const { return result_; }

 private:
  PGresult* result_;
};

class PostgresHandler final : public IOHandler {
 public:
  // Takes ownership of the connection.
  PostgresHandler(PGconn* connection, std::string shownConnection)
      : connection_(connection), shown_(std::move(shownConnection)) {}

  IOCursor* CreateCursor() override;
  bool Finish() override {
    Result done(Run("COMMIT", PGRES_COMMAND_OK));
    return true;
  }
  void Release() override { delete this; }

  // Sends the pending CLOSEs and then sql as one simple query; the result of
  // its last statement must have status expected. Ends the run otherwise.
  // The caller owns the result.
  PGresult* Run(const std::string& sql, ExecStatusType expected) {
    const std::string* text = &sql;
    std::string joined;
    if (!pendingCloses_.empty()) {
      joined = pendingCloses_ + sql;
      text = &joined;
    }
    PGresult* result = PQexec(connection_, text->c_str());
    pendingCloses_.clear();
    if (result == nullptr) FailWithConnectionError();
    if (PQresultStatus(result) != expected) {
      Result owned(result);
      const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
      if (primary != nullptr) FailWithText(primary);
      FailWithConnectionError();
    }
    return result;
  }

  // Ends the run unless the session's parameter name has value.
  void RequireSetting(const char* name, const char* value) const {
    const char* actual = PQparameterStatus(connection_, name);
    if (actual == nullptr || std::strcmp(actual, value) != 0) {
      ZoekbaakFail(0, "PostgreSQL error on %s: the session's %s is %s, not %s", shown_.c_str(),
                   name, actual != nullptr ? actual : "unknown", value);
    }
  }

  // Closes the named cursor with the next statement sent.
  void CloseLater(const std::string& name) {
    pendingCloses_ += "CLOSE ";
    pendingCloses_ += name;
    pendingCloses_ += ';';
  }
  std::string NewCursorName() { return "zb" + std::to_string(++cursorCount_); }

  [[noreturn]] void FailWithConnectionError() const { FailWithText(PQerrorMessage(connection_)); }
  [[noreturn]] void FailWithText(const char* text) const {
    char line[768];
    pgtext::OneLine(text, line, sizeof line);
    ZoekbaakFail(0, "PostgreSQL error on %s: %s", shown_.c_str(), line);
  }

 private:
  ~PostgresHandler() { PQfinish(connection_); }

  PGconn* connection_;
  std::string shown_;
  std::string pendingCloses_;
  unsigned long long cursorCount_ = 0;
};

class PostgresCursor final : public IOCursor {
 public:
  explicit PostgresCursor(PostgresHandler* owner) : owner_(owner) {}

  bool Execute(const char* statement) override;
  bool BindColumn(std::int32_t column, char* buffer, std::uint32_t maxLength,
                  unsigned char* nullIndicator) override;
  bool EndBind() override { return true; }
  bool Fetch() override;
  void Release() override;

 private:
  struct Binding {
    char* buffer = nullptr;  // nullptr: the column is not bound
    std::uint32_t maxLength = 0;
    unsigned char* nullIndicator = nullptr;
  };

  ~PostgresCursor() { delete[] bindings_; }

  // Takes the next batch into batch_; false when the cursor had no more.
  bool FetchBatch();

  PostgresHandler* owner_;
  std::string name_;
  bool open_ = false;       // declared on the server and not yet closed
  bool lastBatch_ = false;  // the server has no rows beyond batch_
  Result batch_;
  int batchRows_ = 0;
  int nextRow_ = 0;
  int columnCount_ = 0;
  Binding* bindings_ = nullptr;  // columnCount_ entries
};

IOCursor* PostgresHandler::CreateCursor() {
  auto* cursor = new (std::nothrow) PostgresCursor(this);
  if (cursor == nullptr) FailOutOfMemory();
  return cursor;
}

bool PostgresCursor::Execute(const char* statement) {
  name_ = owner_->NewCursorName();
  std::string sql = "DECLARE " + name_ + " NO SCROLL CURSOR FOR " + statement + ";FETCH " +
                    std::to_string(kFirstBatchRows) + " FROM " + name_;
  batch_.Reset(owner_->Run(sql, PGRES_TUPLES_OK));
  open_ = true;
  batchRows_ = PQntuples(batch_.get());
  lastBatch_ = batchRows_ < kFirstBatchRows;
  columnCount_ = PQnfields(batch_.get());
  if (columnCount_ > 0) {
    bindings_ = new (std::nothrow) Binding[static_cast<std::size_t>(columnCount_)];
    if (bindings_ == nullptr) FailOutOfMemory();
  }
  return true;
}

bool PostgresCursor::BindColumn(std::int32_t column, char* buffer, std::uint32_t maxLength,
                                unsigned char* nullIndicator) {
  if (column < 0 || column >= columnCount_) {
    ZoekbaakFail(0, "PostgreSQL handler: column %d is not in the statement's result", column);
  }
  bindings_[column] = Binding{buffer, maxLength, nullIndicator};
  return true;
}

bool PostgresCursor::FetchBatch() {
  if (lastBatch_) return false;
  std::string sql = "FETCH " + std::to_string(kBatchRows) + " FROM " + name_;
  batch_.Reset(nullptr);
  batch_.Reset(owner_->Run(sql, PGRES_TUPLES_OK));
  batchRows_ = PQntuples(batch_.get());
  nextRow_ = 0;
  lastBatch_ = batchRows_ < kBatchRows;
  return batchRows_ > 0;
}

bool PostgresCursor::Fetch() {
  if (nextRow_ >= batchRows_ && !FetchBatch()) return false;
  const PGresult* batch = batch_.get();
  int row = nextRow_++;
  for (int i = 0; i < columnCount_; ++i) {
    const Binding& binding = bindings_[i];
    if (binding.buffer == nullptr) continue;
    if (PQgetisnull(batch, row, i)) {
      binding.buffer[0] = '\0';
      *binding.nullIndicator = 1;
      continue;
    }
    // Text format: the stored bytes, and integers as plain decimal text.
    std::size_t length = static_cast<std::size_t>(PQgetlength(batch, row, i));
    if (length > binding.maxLength) length = binding.maxLength;
    std::memcpy(binding.buffer, PQgetvalue(batch, row, i), length);
    binding.buffer[length] = '\0';
    *binding.nullIndicator = 0;
  }
  return true;
}

void PostgresCursor::Release() {
  if (open_) owner_->CloseLater(name_);
  delete this;
}

// Owns a connection until it is handed to the handler.
class Connection {
 public:
  explicit Connection(PGconn* connection) : connection_(connection) {}
  ~Connection() { PQfinish(connection_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  PGconn* get() const { return connection_; }
  PGconn* Take() {
    PGconn* connection = connection_;
    connection_ = nullptr;
    return connection;
  }

 private:
  PGconn* connection_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IOHandler* CreateIOHandler(
    const char* parameters, int mode) {
  if (mode != 'r') ZoekbaakFail(0, "PostgreSQL handler: only reading is supported");
  std::string shown = pgtext::DescribeConnection(parameters);
  Connection connection(PQconnectdb(parameters));
  if (connection.get() == nullptr) FailOutOfMemory();
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    char line[768];
    pgtext::OneLine(PQerrorMessage(connection.get()), line, sizeof line);
    ZoekbaakFail(0, "PostgreSQL error on %s: %s", shown.c_str(), line);
  }
  auto* handler = new (std::nothrow) PostgresHandler(connection.get(), shown);
  if (handler == nullptr) FailOutOfMemory();
  connection.Take();
  // The handler owns the connection now; if the session setup fails, the
  // error leaves before the caller has the handler, so release it here.
  struct ReleaseOnError {
    IOHandler* handler;
    ~ReleaseOnError() {
      if (handler != nullptr) handler->Release();
    }
  } guard{handler};
  Result setup(handler->Run(
      "SET client_encoding TO 'LATIN1';SET standard_conforming_strings TO on;"
      "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
      PGRES_COMMAND_OK));
  handler->RequireSetting("client_encoding", "LATIN1");
  handler->RequireSetting("standard_conforming_strings", "on");
  guard.handler = nullptr;
  return handler;
}
