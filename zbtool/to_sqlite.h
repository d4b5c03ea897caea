#ifndef ZOEKBAAK_ZBTOOL_TO_SQLITE_H_
#define ZOEKBAAK_ZBTOOL_TO_SQLITE_H_

#include <string>

// Copies the four tables of the text directory dir into a new SQLite database
// at db, so that zoekbaak -I sqlite,db gives the answers it gives on dir.
//
// Tables and columns are named as in the schemas. Numeric fields are INTEGER
// columns; a numeric text that is not a plain decimal integer (leading zeros,
// a sign "+", other bytes) is kept as a BLOB of its bytes, because an INTEGER
// column would turn "007" into 7 and change what filters find. Text fields
// hold their bytes unconverted. Every empty field is NULL, which is what an
// empty filter value looks for. Each table gets an index on the columns that
// searches and lookups filter on.
//
// The records are read as the program reads them: an optional header line,
// CR LF after every record, bytes after the last LF ignored. A record the
// program would reject (the record parser's faults, a numeric field that is
// not a number) raises FatalError naming the file and line. db must not exist; on any failure
// nothing is left at db. Returns the summary line (DatabaseLoadSummary).
std::string CopyDirectoryToSqlite(const std::string& dir, const std::string& db);

// The "to-sqlite" subcommand; args are the words after it. Returns the exit
// status.
int RunToSqlite(int argc, char** argv);

#endif  // ZOEKBAAK_ZBTOOL_TO_SQLITE_H_
