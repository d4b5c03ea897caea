#ifndef ZOEKBAAK_ZBTOOL_DATABASE_INDEXES_H_
#define ZOEKBAAK_ZBTOOL_DATABASE_INDEXES_H_

#include <cstdint>
#include <string>
#include <vector>

// Where a database puts NULL in an ascending index unless told: SQLite
// before every value, PostgreSQL after.
enum class NullPlacement { kFirstByDefault, kLastByDefault };

// The CREATE INDEX statements of a directory loaded into a database: one per
// index of the schemas (on the columns the index file keys on), one per
// table with a sort order on its sort columns and then the record-number
// column (Table::kRecordNumberColumn), in the order the program's queries
// sort in (NULL first), and one on the surname of a search. nulls says
// whether the database must be told to put NULL first.
std::vector<std::string> DirectoryIndexStatements(NullPlacement nulls);

// The line a database load ends with, in the words of build's summary:
// "wrote DEST: town 2 rows, street 3 rows, subscriber 5 rows, info 1 row",
// rows[t] being the rows loaded into the table of DirectoryTable t.
std::string DatabaseLoadSummary(const std::string& dest, const std::uint64_t* rows);

#endif  // ZOEKBAAK_ZBTOOL_DATABASE_INDEXES_H_
