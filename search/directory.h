#ifndef ZOEKBAAK_SEARCH_DIRECTORY_H_
#define ZOEKBAAK_SEARCH_DIRECTORY_H_

#include <optional>

#include "table/table.h"
#include "textstore/table_directories.h"

class IOHandler;

// The one folder that a Directory reads its text files from, for a
// service: no folder beside the program and no ZOEKBAAK_DIR is looked at.
// With oneThread, one thread at a time uses the directory (a service's
// worker): each held file's block cache is then kept from one enquiry to the
// next (TableFolders::KeepBlockCaches).
struct TextFolder {
  const char* path;
  bool oneThread = false;
};

// One opened telephone directory: the text files' folders, or a data-source
// handler loaded from its spec (-I). The tables of an enquiry are made from
// Source() and read from what the directory opened; the directory owns the
// folders and the handler and ends the handler's use.
//
// Opening: with a handler spec ("name", "name,parameters" or
// "name;parameters") the handler is loaded at once and LoadHandler's errors
// ("Unable to load IO library %s: ", ...) are raised from the constructor,
// before anything is written; each Directory gets a handler of its own
// (CreateIOHandler is called for each). Without one, the folders beside the
// program and of ZOEKBAAK_DIR (or the current one) are opened here and held
// to the end, so every table file is opened in the folders as they were at
// the start; a missing file is reported when its table opens, as before.
// With a TextFolder, that folder and every file of the directory in it
// (ListDirectoryFiles) are opened here and held to the end, and every table
// reads the held files: the directory keeps answering from the folder as it
// was, even when another folder takes its name and the old files are
// removed. A folder that cannot be opened raises "Kan %s niet openen: "
// with the system's text; a missing file is reported when its table opens
// ("Unable to open %s: ").
//
// Ending: Finish() is the normal end: the handler's Finish(), then its
// Release(). Otherwise the destructor releases the handler alone, as after a
// fatal error. Either way, REQUIRES: every table made from Source() is
// destroyed (or closed, for Finish()) before, so that their cursors are
// released before the handler is. A directory whose handler failed is
// destroyed and a new one made to connect again; nothing of the old one
// stays behind.
//
// Thread-safety: a directory of text files (either kind) may be used by
// several threads at once, each with enquiries and tables of its own: after
// construction nothing in it changes, and the held files are only read. A
// directory with a handler is used by one thread at a time (a handler's
// cursors are not shared between threads): give each thread its own.
class Directory {
 public:
  // Opens the text files' folders when handlerSpec is nullptr, else loads
  // that handler. A handler library whose CreateIOHandler gives nullptr leaves
  // the directory reading the text files.
  explicit Directory(const char* handlerSpec);
  // Reads the text files of folder alone, held from here on (see above).
  explicit Directory(TextFolder folder);
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // What the tables are made from: the handler, or the text files.
  TableSource Source() const {
    return TableSource{handler_, folders_.has_value() ? &*folders_ : nullptr};
  }
  // True when the records come through a handler, not from the text files.
  bool ReadsHandler() const { return handler_ != nullptr; }

  // The normal end: the handler's Finish(), then its Release(); nothing for
  // the text files. Raises what Finish() raises, and the destructor still
  // releases the handler then. At most once; afterwards Source() reads the
  // text files. REQUIRES: every table made from Source() is closed.
  void Finish();
  // Between two enquiries of a service that keeps the directory: the
  // handler's Finish() alone, the handler kept for the next enquiry, which
  // zoekbaak's handlers begin anew (PostgreSQL in a new transaction, with a
  // new snapshot); nothing for the text files. Raises what Finish() raises.
  // REQUIRES: every table made from Source() is closed.
  void EndEnquiry();

 private:
  IOHandler* handler_ = nullptr;
  std::optional<TableFolders> folders_;  // the text files' folders
};

#endif  // ZOEKBAAK_SEARCH_DIRECTORY_H_
