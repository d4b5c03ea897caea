#ifndef ZOEKBAAK_SEARCH_DIRECTORY_H_
#define ZOEKBAAK_SEARCH_DIRECTORY_H_

#include <optional>

#include "table/table.h"
#include "textstore/table_directories.h"

class IOHandler;

// One opened telephone directory: the text files' folders, or a data-source
// handler loaded from its spec (-I). The tables of an enquiry are made from
// Source() and read from what the directory opened; the directory owns the
// handler and ends its use.
//
// Opening: with a handler spec ("name", "name,parameters" or
// "name;parameters") the handler is loaded at once and LoadHandler's errors
// ("Unable to load IO library %s: ", ...) are raised from the constructor,
// before anything is written. Without one, the folders beside the program and
// of ZOEKBAAK_DIR (or the current one) are held from here to the end, so
// every table file is opened in the folders as they were at the start; a
// missing file is reported when its table opens, as before.
//
// Ending: Finish() is the normal end: the handler's Finish(), then its
// Release(). Otherwise the destructor releases the handler alone, as after a
// fatal error. Either way, REQUIRES: every table made from Source() is
// destroyed (or closed, for Finish()) before, so that their cursors are
// released before the handler is.
//
// Thread-safety: not thread-safe. One thread at a time uses the directory
// and the tables made from it; a handler's cursors are not shared between
// threads.
class Directory {
 public:
  // Opens the text files' folders when handlerSpec is nullptr, else loads
  // that handler. A handler library whose CreateIOHandler gives nullptr leaves
  // the directory reading the text files.
  explicit Directory(const char* handlerSpec);
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // What the tables are made from: the handler, or the text files.
  TableSource Source() const { return TableSource{handler_}; }
  // True when the records come through a handler, not from the text files.
  bool ReadsHandler() const { return handler_ != nullptr; }

  // The normal end: the handler's Finish(), then its Release(); nothing for
  // the text files. Raises what Finish() raises, and the destructor still
  // releases the handler then. At most once; afterwards Source() reads the
  // text files. REQUIRES: every table made from Source() is closed.
  void Finish();

 private:
  IOHandler* handler_ = nullptr;
  std::optional<TableDirectories> folders_;  // the text files' folders
};

#endif  // ZOEKBAAK_SEARCH_DIRECTORY_H_
