#ifndef ZOEKBAAK_SEARCH_DIRECTORY_FILES_H_
#define ZOEKBAAK_SEARCH_DIRECTORY_FILES_H_

#include <cstddef>

// The names of the files that a run reads: each table's file and each of its
// index files ("subscriber.txt", "subphone.idx", ...), from the schemas.
struct DirectoryFiles {
  static constexpr std::size_t kMaxFiles = 16;
  static constexpr std::size_t kNameSize = 64;
  std::size_t count = 0;
  char names[kMaxFiles][kNameSize];
};

DirectoryFiles ListDirectoryFiles();

#endif  // ZOEKBAAK_SEARCH_DIRECTORY_FILES_H_
