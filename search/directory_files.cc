/*
 * Builds the file list from the schemas: for each of four tables its own file, then one per index,
 * written as name.extension.
 */
#include "search/directory_files.h"

#include <cstdio>

#include "table/schemas.h"

namespace {

void Add(DirectoryFiles& files, const char* name, const char* extension) {
  // A full list takes no more names, which keeps the write below inside the array.
  if (files.count == DirectoryFiles::kMaxFiles) return;
  std::snprintf(files.names[files.count], DirectoryFiles::kNameSize, "%s.%s", name, extension);
  ++files.count;
}

void AddTable(DirectoryFiles& files, const Table& table) {
  Add(files, table.TableName(), table.FileExtension());
  std::uint32_t count = 0;
  const IndexDef* indexes = nullptr;
  table.Indexes(&count, &indexes);
  // Made only to ask for the extension that index files share.
  IndexTable index;
  for (std::uint32_t i = 0; i < count; ++i) Add(files, indexes[i].name, index.FileExtension());
}

}  // namespace

DirectoryFiles ListDirectoryFiles() {
  DirectoryFiles files;
  AddTable(files, SubscriberTable());
  AddTable(files, InfoTable());
  AddTable(files, StreetTable());
  AddTable(files, TownTable());
  return files;
}
