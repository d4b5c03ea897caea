#ifndef ZOEKBAAK_TEXTSTORE_TABLE_DIRECTORIES_H_
#define ZOEKBAAK_TEXTSTORE_TABLE_DIRECTORIES_H_

#include <cstddef>

#include "platform/file.h"

// The folder looked in after the executable's: $ZOEKBAAK_DIR when it is set
// and not empty, else ".". Read once per process; never changes after.
const char* SecondTableFolder();

// True when a table folder was named by ZOEKBAAK_DIR.
bool TableFolderFromEnvironment();

// Where one opened directory's table and index files are opened, in one of
// two ways, both fixed at construction:
//
// The location rule of the command line (TableFolders()): the folder beside
// the running executable first, then SecondTableFolder(). Both folders are
// opened at construction and held to the end, and every file is opened
// relative to them when its table opens; so the files of a run come from the
// folders as they were at its start, even when one is replaced by a rename
// meanwhile.
//
// One named folder (TableFolders(path, names, count)), for a service: the
// folder and every one of the given file names that exists in it are opened
// at construction and held to the end; a later Open shares the held file
// (platform::File::Share), so every enquiry reads the files as they were at
// construction, even when the folder is exchanged for another and its old
// files are removed meanwhile. Nothing beside the executable, and no
// ZOEKBAAK_DIR, is looked at.
//
// Thread-safety: after construction, Open may be called from several
// threads at once (it changes nothing here), and the files it gives may be
// read at the same time. The object outlives every file opened through it.
class TableFolders {
 public:
  // Room for the held files of one folder, and for each name.
  static constexpr std::size_t kMaxHeldFiles = 16;
  static constexpr std::size_t kNameSize = 64;

  // The command line's location rule.
  TableFolders();
  // One folder and the files names[0, count) in it. Raises "Kan %s niet
  // openen: " with the system's text (naming path) when the folder cannot be
  // opened; a file that is missing is reported when its table opens.
  // Names beyond kMaxHeldFiles, or longer than kNameSize - 1 bytes, are not
  // held: they are opened in the held folder when asked for.
  TableFolders(const char* path, const char (*names)[kNameSize], std::size_t count);
  ~TableFolders();
  TableFolders(const TableFolders&) = delete;
  TableFolders& operator=(const TableFolders&) = delete;

  // Opens fileName (a bare name such as "town.txt") by the rule above.
  // False when it does not open, with errno of the (last) attempt kept for
  // the message. REQUIRES: file not open.
  bool Open(platform::File& file, const char* fileName) const;
  // True when a file that does not open is to be reported as looked for in
  // two places ("looked beside the program and in %s", SecondTableFolder()):
  // the location rule with ZOEKBAAK_DIR set.
  bool NamesTwoFolders() const;

 private:
  struct Held {
    char name[kNameSize];
    platform::File file;
    int errorCode = 0;  // errno of the failed open when the file is not open
  };

  bool oneFolder_ = false;
  platform::Directory besideExecutable_;  // the location rule only
  platform::Directory folder_;  // the second folder, or the one named folder
  Held held_[kMaxHeldFiles];
  std::size_t heldCount_ = 0;
};

#endif  // ZOEKBAAK_TEXTSTORE_TABLE_DIRECTORIES_H_
