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
// the same.
//
// Failures raise FatalError, with messages naming the index file (a
// malformed row, a read error, an Offset that is not a number). The
// destructor closes the file and frees the buffers.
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

  // Opens indexName + ".idx" by the location rule of table files. False when
  // it opens in neither place.
  // REQUIRES: not open; indexName shorter than 250 bytes.
  bool Open(const char* indexName);
  // The key whose rows Next() delivers; false, changing nothing, when it is
  // longer than a Key can be.
  bool SetKey(const char* key);

  // The next row with the key: true with its Offset in *offset; false once
  // the rows with the key are done (also when there is none). Raises
  // "Conversion error, %s is not numeric" for an Offset with other text.
  bool Next(std::int64_t* offset);

 private:
  RecordFile file_;
  SortedSearchMemo memo_;  // the probes of the searches for earlier keys
  char key_[kKeyLength + 1];
  char keyText_[kKeyLength + 1];        // the current row's Key
  char offsetText_[kOffsetLength + 1];  // and its Offset
  char* texts_[2];
  RecordLayout layout_;
  bool started_ = false;
  bool atEnd_ = false;
};

#endif  // ZOEKBAAK_TEXTSTORE_INDEX_READER_H_
