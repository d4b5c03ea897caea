#ifndef ZOEKBAAK_TEXTSTORE_TABLE_DIRECTORIES_H_
#define ZOEKBAAK_TEXTSTORE_TABLE_DIRECTORIES_H_

#include "platform/file.h"

// The two folders in which table and index files are found: the one beside
// the running executable first, then the one ZOEKBAAK_DIR names, or the
// current one when that variable is not set or empty. Both are opened when
// the first table file of a run is opened, and held while any table file is
// open; every file is opened relative to them. So a run, whose tables stay
// open from its start to its end, reads all its files from the folders as
// they were when it started, even when one is replaced by a rename meanwhile.
//
// Each acquired hold is released once; the folders close when the last hold
// ends. Not thread-safe (the system runs on one thread).
// The folder looked in after the executable's: $ZOEKBAAK_DIR when it is set
// and not empty, else ".". Read once per process.
const char* SecondTableFolder();

// True when a table folder was named by ZOEKBAAK_DIR.
bool TableFolderFromEnvironment();

class TableDirectories {
 public:
  // A hold on the folders for one table file; opens them if none is held.
  TableDirectories();
  ~TableDirectories();
  TableDirectories(const TableDirectories&) = delete;
  TableDirectories& operator=(const TableDirectories&) = delete;

  // Opens fileName (a bare name such as "town.txt") beside the executable,
  // else in the current folder. False when neither opens, with errno of the
  // last attempt kept for the message.
  bool Open(platform::File& file, const char* fileName) const;
};

#endif  // ZOEKBAAK_TEXTSTORE_TABLE_DIRECTORIES_H_
