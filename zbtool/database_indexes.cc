/*
 * Composes the SQL text of a loaded directory's indexes and the summary line of the load; it runs
 * no statement itself. Both functions walk the tables in DirectoryTable order through SchemaOf, so
 * table and column names come from the schemas that the text files use.
 */
#include "zbtool/database_indexes.h"

#include <cstdint>

#include "table/schemas.h"
#include "zbtool/count_text.h"
#include "zbtool/directory_format.h"

std::vector<std::string> DirectoryIndexStatements(NullPlacement nulls) {
  std::vector<std::string> statements;
  for (int t = 0; t < kDirectoryTableCount; ++t) {
    const Table& schema = SchemaOf(static_cast<DirectoryTable>(t));
    std::uint32_t count = 0;
    const IndexDef* indexes = nullptr;
    schema.Indexes(&count, &indexes);
    for (std::uint32_t i = 0; i < count; ++i) {
      // A folded search index is the text files' own: a database has the
      // column's index (subscriber_Surname, below).
      if (indexes[i].kind == IndexKind::kFoldedSearch) continue;
      std::string columns = schema.FieldAt(static_cast<std::uint32_t>(indexes[i].fields[0])).name;
      // A second key field becomes a second column, in key order, where the index file joins the
      // two texts with "|".
      if (indexes[i].fieldCount == 2) {
        columns += ",";
        columns += schema.FieldAt(static_cast<std::uint32_t>(indexes[i].fields[1])).name;
      }
      statements.push_back(std::string("CREATE INDEX ") + indexes[i].name + " ON " +
                           schema.TableName() + " (" + columns + ")");
    }
  }
  for (int t = 0; t < kDirectoryTableCount; ++t) {
    const Table& schema = SchemaOf(static_cast<DirectoryTable>(t));
    std::uint32_t count = 0;
    const std::uint32_t* fields = nullptr;
    schema.SortOrder(&count, &fields);
    // A table without a sort order, such as street, gets no index from this pass.
    if (count == 0) continue;
    // For info, sorted by SubscriberId and InfoId, the name becomes info_SubscriberId_InfoId.
    std::string name = schema.TableName();  // the table's and sort columns' names
    std::string columns;
    for (std::uint32_t i = 0; i < count; ++i) {
      name += std::string("_") + schema.FieldAt(fields[i]).name;
      columns += schema.FieldAt(fields[i]).name;
      if (nulls == NullPlacement::kLastByDefault) columns += " NULLS FIRST";
      columns += ",";
    }
    // Always the last column, which is why each sort column above ends in a comma; it orders rows
    // whose sort values are equal.
    columns += Table::kRecordNumberColumn;
    statements.push_back("CREATE INDEX " + name + " ON " +
                         schema.TableName() + " (" + columns + ")");
  }
  statements.push_back("CREATE INDEX subscriber_Surname ON subscriber (Surname)");
  return statements;
}

std::string DatabaseLoadSummary(const std::string& dest, const std::uint64_t* rows) {
  std::string line = "wrote " + dest + ":";
  const char* separator = " ";
  for (int t = 0; t < kDirectoryTableCount; ++t) {
    line += separator;
    line += SchemaOf(static_cast<DirectoryTable>(t)).TableName();
    line += ' ';
    // REQUIRES: rows has kDirectoryTableCount elements.
    line += CountText(rows[t], "row", "rows");
    separator = ", ";
  }
  return line;
}
