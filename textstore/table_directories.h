#ifndef ZOEKBAAK_TEXTSTORE_TABLE_DIRECTORIES_H_
#define ZOEKBAAK_TEXTSTORE_TABLE_DIRECTORIES_H_

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

class BlockCache;
class SortedSearchMemo;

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
// Kept block caches (KeepBlockCaches, one named folder only): for an object
// that one thread uses, as a service's worker does with its own directory,
// each held file gets one BlockCache that every file opened on it reads
// through (RecordFile), and one SortedSearchMemo that its sorted searches
// share, kept from one enquiry to the next, so that the probes and small
// files read by one enquiry are served from memory to the next. The held files are the same open files to the end, so a kept block
// holds the bytes a new read would give (the folder is not changed in
// place: a new directory is published as a new folder).
//
// Thread-safety: after construction, Open may be called from several
// threads at once (it changes nothing here), and the files it gives may be
// read at the same time. With kept block caches, one thread at a time uses
// the object and every file opened through it. The object outlives every
// file opened through it.
class TableFolders {
 public:
  // Room for the held files of one folder, and for each name.
  static constexpr std::size_t kMaxHeldFiles = 16;
  static constexpr std::size_t kNameSize = 64;

  // The command line's location rule.
  TableFolders();
  // One folder and the files names[0, count) in it. Raises "Kan %s niet
  // openen: " with the system's text (naming path) when the folder cannot be
  // opened, and "Kan %s/%s niet openen: " when a file of the folder cannot
  // be held for want of descriptors or memory (a directory without it would
  // quietly pass over an index); a file that is missing, or that does not
  // open for another reason, is reported when its table opens. Names beyond kMaxHeldFiles, or longer than kNameSize - 1 bytes, are not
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

  // From here on, each held file's reads share one BlockCache (see above).
  // REQUIRES: one named folder; no file opened through it yet.
  void KeepBlockCaches() { keepsCaches_ = oneFolder_; }
  // What the reads of one held file keep: its BlockCache, the memo of its
  // sorted searches and its size (-1 until asked), made at the first ask.
  struct KeptReads {
    BlockCache* cache = nullptr;
    SortedSearchMemo* memo = nullptr;
    std::int64_t size = -1;
  };
  // The kept reads of the held file fileName; nullptr without kept caches
  // or for a file that is not held. Raises CheckedAlloc's out-of-memory
  // error.
  KeptReads* Kept(const char* fileName) const;

 private:
  struct Held {
    char name[kNameSize];
    platform::File file;
    int errorCode = 0;  // errno of the failed open when the file is not open
    mutable KeptReads kept;  // KeepBlockCaches: made at the first Kept()
  };

  bool oneFolder_ = false;
  bool keepsCaches_ = false;
  platform::Directory besideExecutable_;  // the location rule only
  platform::Directory folder_;  // the second folder, or the one named folder
  Held held_[kMaxHeldFiles];
  std::size_t heldCount_ = 0;
};

#endif  // ZOEKBAAK_TEXTSTORE_TABLE_DIRECTORIES_H_
