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
// A small index file (one the block cache holds whole) that has been
// searched by key many times is checked once, whole: when every row from the
// data start on is a well-formed line with a numeric Offset, and the Keys
// ascend, the rows are found from then on by a bisection over the row starts
// in the cache's image of the file. On such a file the sorted search finds
// the same first row and raises nothing, so the rows delivered are the same;
// a file that fails the check (or whose check cannot be read or allocated)
// goes on being searched as before, and the check is not made again. A
// prefix read gives the holding up (it reads the file).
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

  // Key searches of a small file before it is checked for holding in
  // memory: at least this many, and one per kBytesPerSearchBeforeHolding
  // bytes of the file (the check reads every row once).
  static constexpr std::uint32_t kSearchesBeforeHolding = 64;
  static constexpr std::int64_t kBytesPerSearchBeforeHolding = 512;

  IndexReader();
  ~IndexReader();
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
  // Counts a key search; once there have been enough, checks the file and
  // holds its rows when it passes (see the class comment).
  void CountSearch();
  // The check and the holding; false, keeping nothing, when the file does
  // not pass or cannot be read or the memory cannot be had.
  bool HoldRows();
  // Forgets the held rows; the file is searched again.
  void DropHeldRows();
  // The first held row whose Key is not below key_.
  std::uint32_t HeldLowerBound() const;
  // strcmp's sign for the held row's Key (as ParseRecord copies it) and key_.
  int CompareHeldKey(std::uint32_t row) const;
  // The held row's Offset.
  std::int64_t HeldOffset(std::uint32_t row) const;
  // Prefix mode: the next row of the current run that passes the prefix,
  // moving on to the next run when one ends.
  bool NextOfPrefix();
  // Puts the file before the first row whose Key is not below the current
  // run's first byte, or with bisectWholeKey_ not below the prefix (rows
  // before it, and the first ones of it, are below).
  void StartRun();

  // The memo of the searches: the held file's kept one, or memo_.
  SortedSearchMemo& Memo() {
    SortedSearchMemo* kept = file_.KeptMemo();
    return kept != nullptr ? *kept : memo_;
  }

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
  // The rows held: heldRowAt_[i] is where row i starts in heldImage_ (the
  // block cache's image of the file), heldRowAt_[heldCount_] the file's
  // end; heldRow_ is the row that Next() delivered last.
  std::uint32_t searches_ = 0;
  bool holdingTried_ = false;
  bool held_ = false;
  const char* heldImage_ = nullptr;
  std::uint32_t* heldRowAt_ = nullptr;
  std::uint32_t heldCount_ = 0;
  std::uint32_t heldRow_ = 0;
};

#endif  // ZOEKBAAK_TEXTSTORE_INDEX_READER_H_
