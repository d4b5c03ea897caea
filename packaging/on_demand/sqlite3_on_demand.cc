// The SQLite functions that zbtool to-sqlite calls, forwarded to
// libsqlite3.so.0 opened at the first call (see on_demand_library.h).
#include <sqlite3.h>

#include "packaging/on_demand/on_demand_library.h"

namespace {
// The second text goes into the failure message as what to install: "libsqlite3.so.0 cannot be
// opened (install zoekbaak-sqlite, which brings libsqlite3-0)". The forwarders below must share
// this one object, since opening through one of them makes the library open for the rest, the
// release functions included.
OnDemandLibrary sqlite("libsqlite3.so.0", "zoekbaak-sqlite, which brings libsqlite3-0");
}  // namespace

// Arguments pass through unchanged, so the special destructor values SQLITE_STATIC and
// SQLITE_TRANSIENT reach the bind functions of the real library as given. The release forwarders
// return an int here, so they need a value for the case that nothing was opened: sqlite3_finalize
// on a null statement before any sqlite3_open_v2 gives SQLITE_OK, as the library itself does for
// null.
ZB_FORWARD(sqlite, int, sqlite3_open_v2,
           (const char* filename, sqlite3** db, int flags, const char* vfs),
           (filename, db, flags, vfs))
ZB_FORWARD(sqlite, int, sqlite3_exec,
           (sqlite3 * db, const char* sql, int (*callback)(void*, int, char**, char**), void* arg,
            char** errmsg),
           (db, sql, callback, arg, errmsg))
ZB_FORWARD(sqlite, const char*, sqlite3_errmsg, (sqlite3 * db), (db))
ZB_FORWARD(sqlite, int, sqlite3_prepare_v2,
           (sqlite3 * db, const char* sql, int bytes, sqlite3_stmt** statement, const char** tail),
           (db, sql, bytes, statement, tail))
ZB_FORWARD(sqlite, int, sqlite3_bind_null, (sqlite3_stmt * statement, int column),
           (statement, column))
ZB_FORWARD(sqlite, int, sqlite3_bind_text,
           (sqlite3_stmt * statement, int column, const char* text, int bytes, void (*destructor)(void*)),
           (statement, column, text, bytes, destructor))
ZB_FORWARD(sqlite, int, sqlite3_bind_int64,
           (sqlite3_stmt * statement, int column, sqlite3_int64 value), (statement, column, value))
ZB_FORWARD(sqlite, int, sqlite3_bind_blob,
           (sqlite3_stmt * statement, int column, const void* bytes, int size, void (*destructor)(void*)),
           (statement, column, bytes, size, destructor))
ZB_FORWARD(sqlite, int, sqlite3_step, (sqlite3_stmt * statement), (statement))
ZB_FORWARD(sqlite, int, sqlite3_reset, (sqlite3_stmt * statement), (statement))
ZB_FORWARD(sqlite, int, sqlite3_column_count, (sqlite3_stmt * statement), (statement))
ZB_FORWARD(sqlite, const unsigned char*, sqlite3_column_text, (sqlite3_stmt * statement, int column),
           (statement, column))
ZB_FORWARD_RELEASE(sqlite, int, sqlite3_finalize, (sqlite3_stmt * statement), (statement), SQLITE_OK)
ZB_FORWARD_RELEASE(sqlite, int, sqlite3_close, (sqlite3 * db), (db), SQLITE_OK)
ZB_FORWARD_RELEASE(sqlite, int, sqlite3_close_v2, (sqlite3 * db), (db), SQLITE_OK)
