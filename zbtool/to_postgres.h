#ifndef ZOEKBAAK_ZBTOOL_TO_POSTGRES_H_
#define ZOEKBAAK_ZBTOOL_TO_POSTGRES_H_

#include <string>

// Copies the four tables of the text directory dir into the PostgreSQL
// database that conninfo (a libpq connection string; empty for libpq's
// defaults) reaches, so that zoekbaak -I postgres,conninfo gives the answers
// it gives on dir.
//
// Tables and columns are named as in the schemas; numeric fields are integer
// columns and text fields varchar of their maximum length. Every empty field
// is NULL, which is what an empty filter value looks for. Texts travel as
// ISO-8859-1 (client_encoding LATIN1): a LATIN1 or SQL_ASCII database stores
// the bytes unchanged. The rows go in with COPY; then the indexes the
// statements filter and sort on are built and the tables analysed. All of it
// is one transaction: on any failure the database is left as it was.
//
// A numeric field must be in canonical form (as zbtool check demands): an
// integer column would give "007" back as "7". Records are read as the
// program reads them; a record it would reject raises FatalError with the
// file, line and reason. When the database already holds any of the four
// tables, FatalError is raised unless replace is set; then they are dropped
// and loaded anew in the same transaction.
// Returns the summary line (DatabaseLoadSummary), the database named by the
// connection string as messages show it, without a password.
std::string CopyDirectoryToPostgres(const std::string& dir, const std::string& conninfo,
                                    bool replace);

// The "to-postgres" subcommand; args are the words after it. Returns the exit
// status.
int RunToPostgres(int argc, char** argv);

#endif  // ZOEKBAAK_ZBTOOL_TO_POSTGRES_H_
