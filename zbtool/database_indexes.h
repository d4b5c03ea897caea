#ifndef ZOEKBAAK_ZBTOOL_DATABASE_INDEXES_H_
#define ZOEKBAAK_ZBTOOL_DATABASE_INDEXES_H_

#include <string>
#include <vector>

// The CREATE INDEX statements of a directory loaded into a database: one per
// index of the schemas (on the columns the index file keys on) and one per
// column that the program's statements filter or sort on besides those (the
// ids, the surname). The same for every database the tool loads.
std::vector<std::string> DirectoryIndexStatements();

#endif  // ZOEKBAAK_ZBTOOL_DATABASE_INDEXES_H_
