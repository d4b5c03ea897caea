#ifndef ZOEKBAAK_TEXTSTORE_INDEX_READER_H_
#define ZOEKBAAK_TEXTSTORE_INDEX_READER_H_

#include <cstdint>

#include "textstore/record_file.h"
#include "textstore/record_layout.h"
#include "textstore/sorted_search.h"

// A reader of one index file: rows of Key and Offset, sorted on Key, each
// naming the byte offset of a record's line in its table file. Given a key,
// Next() delivers the Offset of every row with that key, in file order: a
// sorted search for the first, then the rows after it while the Key stays
// the same. Given a prefix instead, it delivers the rows whose Key begins
// with it: a bisection to the first Key not below the prefix, then the rows
// in file order while they begin with it. Letters folded (FoldLatin1) make
// one such run for each byte that folds as the prefix's first byte does,
// and the rows of each run are tested on the whole prefix.
//
// Failures raise FatalError, with messages naming the index file (a
// malformed row, a read error, an Offset that is not a number). The
// destructor closes the file and frees the buffers.
//
// Thread-safety: one thread uses a reader; readers of the same held index
// file (TableFolders) may be used on several threads at once.
class IndexReader {
 public:
  static constexpr std::uint32_t kKeyLength = 64;
  static constexpr std::uint32_t kOffsetLength = 16;
  // The two fields of an index row, in file order.
  static constexpr FieldLayout kFields[2] = {{"Key", kKeyLength, false},
                                             {"Offset", kOffsetLength, true}};

  IndexReader();
  IndexReader(const IndexReader&) = delete;
  IndexReader& operator=(const IndexReader&) = delete;

  // Opens indexName + ".idx" through folders (see TableFolders), or by the
  // command line's location rule when folders is nullptr. False when it
  // does not open.
  // REQUIRES: not open; indexName shorter than 250 bytes.
  bool Open(const TableFolders* folders, const char* indexName);
  bool Open(const char* indexName) { return Open(nullptr, indexName); }
  // The key whose rows Next() delivers; false, changing nothing, when it is
  // longer than a Key can be.
  bool SetKey(const char* key);
  // The prefix whose rows Next() delivers, letters folded or not; false,
  // changing nothing, when it is longer than a Key can be. An empty prefix
  // gives every row.
  bool SetPrefix(const char* prefix, bool folded);
  // The same for the rows whose Key begins with prefix, byte for byte, found
  // by a bisection on the whole Key rather than on its first byte: for an
  // index with many keys of each first byte.
  bool SetKeyPrefix(const char* prefix);

  // The next row with the key: true with its Offset in *offset; false once
  // the rows with the key are done (also when there is none). Raises
  // "Conversion error, %s is not numeric" for an Offset with other text.
  bool Next(std::int64_t* offset);

 private:
  // Reads and parses the row at the file's position; false at the end.
  bool ReadRow();
  // Prefix mode: the next row of the current run that passes the prefix,
  // moving on to the next run when one ends.
  bool NextOfPrefix();
  // Puts the file before the first row whose Key is not below the current
  // run's first byte, or with bisectWholeKey_ not below the prefix (rows
  // before it, and the first ones of it, are below).
  void StartRun();

  RecordFile file_;
  SortedSearchMemo memo_;  // the probes of the searches for earlier keys
  char key_[kKeyLength + 1];
  char keyText_[kKeyLength + 1];        // the current row's Key
  char offsetText_[kOffsetLength + 1];  // and its Offset
  char* texts_[2];
  RecordLayout layout_;
  bool started_ = false;
  bool atEnd_ = false;
  // Prefix mode: the first bytes of the runs, ascending, and the run read.
  bool prefixMode_ = false;
  bool folded_ = false;
  bool bisectWholeKey_ = false;  // SetKeyPrefix: StartRun bisects on the whole Key
  unsigned char runBytes_[256] = {};
  std::uint32_t runCount_ = 0;
  std::uint32_t run_ = 0;
};

#endif  // ZOEKBAAK_TEXTSTORE_INDEX_READER_H_
