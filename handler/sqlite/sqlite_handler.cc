// ZBsqlite.so: a handler library that reads the directory from an SQLite
// database. Parameter text: the database's path; it is opened read-only.
// Every statement is prepared and stepped on the one connection; several
// cursors are open at once. Columns are copied into the bound buffers cut to
// their maximum length; NULL sets the indicator. Any SQLite failure ends the
// run with "SQLite error on PATH: " and SQLite's own text.
//
// Fatal errors are raised only after SQLite has returned, never from inside
// one of its callbacks, so the error never unwinds through SQLite's frames.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "handler/column_bindings.h"
#include "handler/io_handler.h"

namespace {

[[noreturn]] void FailOutOfMemory() { ZoekbaakFail(0, "SQLite handler: out of memory"); }

class SqliteHandler;

class SqliteCursor final : public IOCursor {
 public:
  explicit SqliteCursor(SqliteHandler* owner) : owner_(owner) {}

  bool Execute(const char* statement) override;
  bool BindColumn(std::int32_t column, char* buffer, std::uint32_t maxLength,
                  unsigned char* nullIndicator) override;
  bool EndBind() override { return true; }
  bool Fetch() override;
  void Release() override;

 private:
  ~SqliteCursor() = default;

  SqliteHandler* owner_;
  sqlite3_stmt* statement_ = nullptr;
  ColumnBindings bindings_;
};

class SqliteHandler final : public IOHandler {
 public:
  // Takes ownership of the connection and of path (from malloc).
  SqliteHandler(sqlite3* db, char* path) : db_(db), path_(path) {}

  IOCursor* CreateCursor() override {
    auto* cursor = new (std::nothrow) SqliteCursor(this);
    if (cursor == nullptr) FailOutOfMemory();
    return cursor;
  }
  bool Finish() override { return true; }
  void Release() override {
    sqlite3_close_v2(db_);
    std::free(path_);
    delete this;
  }

  sqlite3* db() const { return db_; }
  // Ends the run with SQLite's text for the connection's last failure.
  [[noreturn]] void FailWithSqliteError() const {
    ZoekbaakFail(0, "SQLite error on %s: %s", path_, sqlite3_errmsg(db_));
  }
  [[noreturn]] void FailWithText(const char* text) const {
    ZoekbaakFail(0, "SQLite error on %s: %s", path_, text);
  }

 private:
  ~SqliteHandler() = default;

  sqlite3* db_;
  char* path_;
};

bool SqliteCursor::Execute(const char* statement) {
  if (sqlite3_prepare_v2(owner_->db(), statement, -1, &statement_, nullptr) != SQLITE_OK) {
    owner_->FailWithSqliteError();
  }
  if (statement_ == nullptr) owner_->FailWithText("the statement is empty");
  if (!bindings_.Allocate(sqlite3_column_count(statement_))) FailOutOfMemory();
  return true;
}

bool SqliteCursor::BindColumn(std::int32_t column, char* buffer, std::uint32_t maxLength,
                              unsigned char* nullIndicator) {
  if (!bindings_.Bind(column, buffer, maxLength, nullIndicator)) {
    ZoekbaakFail(0, "SQLite handler: column %d is not in the statement's result", column);
  }
  return true;
}

bool SqliteCursor::Fetch() {
  int result = sqlite3_step(statement_);
  if (result == SQLITE_DONE) return false;
  if (result != SQLITE_ROW) owner_->FailWithSqliteError();
  for (int i = 0; i < bindings_.Count(); ++i) {
    if (!bindings_.IsBound(i)) continue;
    if (sqlite3_column_type(statement_, i) == SQLITE_NULL) {
      bindings_.DeliverNull(i);
      continue;
    }
    // The bytes exactly as stored (texts are never converted); integers come
    // as plain decimal text.
    const unsigned char* text = sqlite3_column_text(statement_, i);
    if (text == nullptr) owner_->FailWithSqliteError();  // out of memory inside SQLite
    bindings_.Deliver(i, reinterpret_cast<const char*>(text),
                      static_cast<std::size_t>(sqlite3_column_bytes(statement_, i)));
  }
  return true;
}

void SqliteCursor::Release() {
  sqlite3_finalize(statement_);
  delete this;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) IOHandler* CreateIOHandler(
    const char* parameters, int mode) {
  if (mode != 'r') ZoekbaakFail(0, "SQLite handler: only reading is supported");
  if (parameters[0] == '\0') {
    ZoekbaakFail(0, "SQLite handler: no database given, use -I sqlite,PATH");
  }
  std::size_t pathSize = std::strlen(parameters) + 1;
  char* path = static_cast<char*>(std::malloc(pathSize));
  if (path == nullptr) FailOutOfMemory();
  std::memcpy(path, parameters, pathSize);

  sqlite3* db = nullptr;
  int result = sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr);
  if (result != SQLITE_OK) {
    // Copied out before the connection and the path go away.
    char message[512];
    std::snprintf(message, sizeof message, "%s",
                  db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result));
    sqlite3_close(db);
    std::free(path);
    ZoekbaakFail(0, "SQLite error on %s: %s", parameters, message);
  }
  auto* handler = new (std::nothrow) SqliteHandler(db, path);
  if (handler == nullptr) {
    sqlite3_close(db);
    std::free(path);
    FailOutOfMemory();
  }
  return handler;
}
