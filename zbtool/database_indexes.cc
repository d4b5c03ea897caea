#include "zbtool/database_indexes.h"

#include <cstdint>

#include "table/schemas.h"
#include "zbtool/directory_format.h"

namespace {

struct ExtraIndex {
  const char* name;
  const char* table;
  const char* columns;
};
const ExtraIndex kExtraIndexes[] = {
    {"subscriber_SubscriberId", "subscriber", "SubscriberId"},
    {"subscriber_Surname", "subscriber", "Surname"},
    {"info_SubscriberId_InfoId", "info", "SubscriberId,InfoId"},
    {"town_TownId", "town", "TownId"},
};

}  // namespace

std::vector<std::string> DirectoryIndexStatements() {
  std::vector<std::string> statements;
  for (int t = 0; t < kDirectoryTableCount; ++t) {
    const Table& schema = SchemaOf(static_cast<DirectoryTable>(t));
    std::uint32_t count = 0;
    const IndexDef* indexes = nullptr;
    schema.Indexes(&count, &indexes);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::string columns = schema.FieldAt(static_cast<std::uint32_t>(indexes[i].fields[0])).name;
      if (indexes[i].fieldCount == 2) {
        columns += ",";
        columns += schema.FieldAt(static_cast<std::uint32_t>(indexes[i].fields[1])).name;
      }
      statements.push_back(std::string("CREATE INDEX ") + indexes[i].name + " ON " +
                           schema.TableName() + " (" + columns + ")");
    }
  }
  for (const ExtraIndex& index : kExtraIndexes) {
    statements.push_back(std::string("CREATE INDEX ") + index.name + " ON " + index.table + " (" +
                         index.columns + ")");
  }
  return statements;
}
