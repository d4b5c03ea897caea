#ifndef ZOEKBAAK_TABLE_TABLE_H_
#define ZOEKBAAK_TABLE_TABLE_H_

#include <cstddef>
#include <cstdint>

#include "textstore/field_filter.h"
#include "textstore/parse_record.h"
#include "textstore/record_layout.h"

class IOCursor;
class IOHandler;
class IndexReader;
class ParallelScan;
class RecordPrefilter;
class RecordFile;
class SortedSearchMemo;
class TableFolders;

// One field of a table schema. maxLength counts characters, not the zero byte.
struct FieldDef {
  const char* name;
  std::uint32_t maxLength;
  std::int32_t numeric;    // 1: decimal integer text
  std::int32_t published;  // 1: appears as an XML element (informational)
};

// Raises "Filter waarde \"%s\" voor veld %s is te lang", with the field's
// name, when value is longer than the field's maxLength.
void CheckFilterFits(const FieldDef& field, const char* value);

// What an index file's keys hold and how a read uses it.
enum class IndexKind : std::int32_t {
  // The fields' texts as stored; the rows of a key name its records in
  // file order, and a read delivers them so. Every directory has it.
  kExact = 0,
  // One text field with its letters folded (FoldLatin1), over a field that
  // many records share (a surname). A read by prefix on the field collects
  // the offsets of the rows that may match, sorts them and reads the records
  // in file order, so that it delivers what a scan would; with more rows
  // than one per 2 KiB of the table file (at least 4096), it scans instead.
  // A read by equality takes the key's rows, which are in file order, part
  // by part as it goes on (StreamOffsets). A directory may lack it: a read
  // then scans.
  kFoldedSearch = 1,
};

// An index over one or two fields of a table. For one field, fields[1] is 0.
struct IndexDef {
  const char* name;
  std::int32_t fieldCount;
  std::int32_t fields[2];
  IndexKind kind;
};

// One condition on one field. Only equality filters choose how a read finds
// its records (sorted search, index); the others are tested on each record.
struct Filter {
  char* value;  // owned, zero-terminated
  std::int32_t field;
  FilterKind kind = FilterKind::kEquals;
  char* upper = nullptr;  // owned; the range's end (kRange only)
};

// True when the field text [begin, begin + n) passes filter.
inline bool FilterPasses(const Filter& filter, const char* begin, std::size_t n) {
  return FieldFilterPasses(filter.kind, filter.value, filter.upper, begin, n);
}

// Asked by a read that passes over many records before it delivers one (a
// scan that finds nothing, say) whether it is to stop: once every
// kRecordsPerStopCheck records it looks at. True ends the read there, as if
// the table were at its end. Keeps the question off the per-record path.
class ReadStop {
 public:
  static constexpr std::uint32_t kRecordsPerStopCheck = 4096;
  virtual bool StopNow() = 0;

 protected:
  ~ReadStop() = default;
};

// Where a table's records come from: the text files (no handler), found
// through folders, or the cursors of a loaded handler. Given when the table
// is made and kept for its life; neither is owned, and whoever owns them
// (the search's Directory) destroys or closes every table made from them
// before ending them. Without folders a text file is found by the command
// line's location rule, with folders opened for that file alone.
struct TableSource {
  IOHandler* handler = nullptr;
  const TableFolders* folders = nullptr;
};

// How a read on the text files finds its records.
enum class AccessPath : std::int32_t { Scan = -1, SortedSearch = 0, IndexLookup = 1 };

// A forward-only reader of one directory table (or index file). Callers set
// equality filters, then call Next() until it returns false; the fields of the
// current record stay valid until the next call of Next() or of any filter
// operation. Every record delivered passes the filter test of Next(), whatever
// path found it: a sorted search, an index, a full scan or a handler query.
//
// The table reads from its text file, or, when its TableSource has a handler,
// through an IOCursor of that handler. All failures raise FatalError through Fail();
// the destructor closes the table, so an error unwinds cleanly.
//
// Thread-safety: one thread uses a table. Tables on several threads may
// read the same text files at once (their sources' TableFolders); through a
// handler, the tables of one thread at a time (see the search's Directory).
class Table {
 public:
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  virtual ~Table();             // closes the table
  virtual void ClearFilters();  // frees every filter, then ResetCursor()
  virtual bool Next();          // next record passing all filters; false at the end

  // Schema.
  virtual const char* TableName() const = 0;
  virtual const char* FileExtension() const;  // "txt"
  virtual const FieldDef& FieldAt(std::uint32_t i) const = 0;
  // At most kMaxIndexes indexes; the ones after those are not used.
  virtual void Indexes(std::uint32_t* count, const IndexDef** indexes) const = 0;
  virtual void SortOrder(std::uint32_t* count, const std::uint32_t** fields) const = 0;
  // The column in which a database loaded from the table files (zbtool
  // to-sqlite, to-postgres) holds each record's place in its file, 1 for the
  // first. A query sorts on it after the sort fields, so that records equal
  // on those come in file order, as the text files give them.
  static constexpr const char* kRecordNumberColumn = "RecordNumber";

  // Allocates the field buffers and, on the text path, opens the file
  // through the source's folders (TableFolders). Raises "Unable to open %s: "
  // when it cannot be opened, or "Unable to open %s (looked beside the
  // program and in %s): " when the folders say it was looked for in two
  // places. mode is "r".
  void Open(const char* mode);
  // Releases everything, the filters included. Harmless on a closed table.
  void Close();

  // Raises "Filter waarde \"%s\" voor veld %s is te lang" (CheckFilterFits)
  // when a filter of this kind could not take value on field (see SetFilter); nothing else.
  void CheckFilterValue(const char* value, std::uint32_t field, FilterKind kind) const;
  // Sets (or replaces, keeping its place in the list) the filter on field.
  // Raises "Filter waarde \"%s\" voor veld %s is te lang" when value is longer
  // than the field's maxLength; nothing changes then. Resets the cursor.
  void SetFilter(const char* value, std::uint32_t field);
  // Sets (or replaces) the filter of this kind on field; a filter of another
  // kind on the same field stays beside it. An empty prefix (or text to
  // contain) accepts every text and sets nothing. Raises as SetFilter when a prefix is longer than
  // the field (kOneOf values are a set of bytes and are not measured).
  // For kPhonetic the value is the name searched for; its sound key is kept,
  // and since the keys are what is compared, the name is not measured.
  // REQUIRES: kind is not kRange.
  void SetFilter(const char* value, std::uint32_t field, FilterKind kind);
  // The range filter on field: texts from low on, up to every text that
  // begins with high (so 1011-1018 holds 1018ZZ). Raises as SetFilter.
  void SetRangeFilter(const char* low, const char* high, std::uint32_t field);
  // SetFilter with the number in decimal, or the empty text for 0.
  void SetNumberFilter(std::int32_t number, std::uint32_t field);
  // Ends the current read; the next Next() starts a new one.
  void ResetCursor();
  // The stop that every read from now on asks (see ReadStop); nullptr for
  // none. Not owned; it outlives the reads.
  void SetReadStop(ReadStop* stop) { readStop_ = stop; }
  // The prefilter a full scan of the text file may pass over records with
  // (see RecordPrefilter), until ClearFilters; nullptr for none. Not owned;
  // it outlives the reads. Other paths and handlers deliver what they find.
  void SetScanPrefilter(const RecordPrefilter* prefilter);

  // Copies the field's stored bytes, zero-terminated, into [destination,
  // destination + size); a longer text is cut to size - 1 bytes, so nothing is
  // written past the buffer whatever the field's maxLength. Returns
  // destination. REQUIRES: size > 0.
  char* GetText(char* destination, std::size_t size, std::uint32_t field) const;
  template <std::size_t N>
  char* GetText(char (&destination)[N], std::uint32_t field) const {
    return GetText(destination, N, field);
  }
  // The field's text as a decimal integer, clamped to 32 bits; the empty text
  // gives 0. Raises "Conversion error, %s is not numeric" on trailing text.
  std::int32_t GetNumber(std::uint32_t field) const;
  // The field's raw (untransliterated) text in the current record.
  const char* FieldText(std::uint32_t field) const { return fieldText_[field]; }

  // For a reader that parses a full scan's records on threads of its own
  // (the search's threaded listing), each thread with a table of its own:
  // BeginOwnScan starts the read that Next() would start; when that is a
  // full scan of the text file, it returns the offset of the first record
  // (past the header line), from which the caller reads the file with
  // ReadFileBytes. Otherwise it returns -1 and the read is not started.
  std::int64_t BeginOwnScan();
  // Reads up to size bytes of the open text file at offset, as
  // RecordFile::ReadDirect: the count, smaller only at the end of the file,
  // or -1 on a read error, which RaiseReadError(ReadErrorCode()) raises.
  std::int64_t ReadFileBytes(char* destination, std::size_t size, std::int64_t offset);
  static int ReadErrorCode();
  [[noreturn]] void RaiseReadError(int code) const;
  // Parses the record that [text, limit) begins with into the fields, as the
  // scan does, raising what the scan raises for a broken record, and
  // returns its length; *passes is the filter test of Next() on it.
  // REQUIRES: the table is open on the text file (another table's scan
  // gave the bytes).
  std::size_t LoadRecordText(const char* text, const char* limit, bool* passes);

  std::uint32_t FieldCount() const { return fieldCount_; }
  // The size in bytes of the open text file; 0 on the handler path, on a
  // closed table, or when the system does not tell.
  std::int64_t FileSize();
  // TableName() + "." + FileExtension(), in a buffer of the calling thread
  // that its next call overwrites.
  const char* FileName() const;

 protected:
  // A table of fieldCount fields read from source.
  Table(std::uint32_t fieldCount, TableSource source);

 private:
  // Handler path: builds the SELECT for the current filters, creates the
  // cursor, executes and binds every field. Defined in table_query.cc.
  void RunQuery();
  // Text path: picks the sorted search, an index or a full scan; true when
  // the first candidate record is already in fieldText_. (access_path.cc)
  bool ChooseAccessPath();
  // The index branch: true when the index applies and its file is open;
  // *kept is the index's reader kept open from an earlier read, or nullptr.
  bool PrepareIndex(const IndexDef& index, IndexReader** kept);
  // The same for an index of one text field with a prefix filter on it.
  bool PreparePrefixIndex(const IndexDef& index, IndexReader** kept);
  // Opens the index's reader into *kept unless it is open; false when its
  // file does not open (nothing is kept then).
  bool OpenIndex(const IndexDef& index, IndexReader** kept);
  // A kFoldedSearch index, its reader set on a key or prefix: reads the
  // offsets of its rows into collected_ and sorts them; false, keeping none,
  // when there are more than the bound, so that the read scans instead.
  bool CollectOffsets(IndexReader& index);
  // A kFoldedSearch index, its reader set on one key: the key's rows are
  // delivered part by part (NextStreamedOffsets) as the read goes on, so
  // that a read stopped after a few records (a hit limit) does not read
  // every row of a common surname. The records and their order are those
  // of the collected read: a key's rows name its records in file order.
  bool StreamOffsets(IndexReader& index);
  // The next part of a streamed key's offsets into collected_, sorted; the
  // parts grow from kFirstStreamedOffsets to kMostStreamedOffsets rows, so
  // that the records close together of a long run are read together.
  static constexpr std::size_t kFirstStreamedOffsets = 64;
  static constexpr std::size_t kMostStreamedOffsets = 4096;
  void NextStreamedOffsets();
  // Parses the record whose line starts at offset into fieldText_: from the
  // bytes of the last read when they hold its line, else from one direct
  // read from offset of the longest record the layout allows, stretched
  // over the records of the sorted offsets [next, end) that follow within
  // kRecordReadSpan bytes, so that they come with it; or, when no line ends
  // within the longest record, the line read from there as it stands.
  static constexpr std::size_t kRecordReadSpan = 16 * 1024;
  void LoadRecordAt(std::int64_t offset, const std::int64_t* next = nullptr,
                    const std::int64_t* end = nullptr);
  // One loading step of Next() on each path; each may set atEnd_.
  void FetchFromCursor();
  void FetchFromIndex();
  // Scan: the next record that passes the filters (or any, without filters).
  void FetchScanMatch();
  // The scan's threaded part: true when it has loaded the next match or set
  // atEnd_, false when the sequential scan is to go on from the position.
  bool FetchParallelScanMatch();
  // Starts the threaded scan when the file is large and threads are there.
  void StartParallelScan();
  // Stops the threaded scan of the current read, if there is one.
  void DestroyParallelScan();
  // SortedSearch: the next record of the run of the searched key.
  void FetchNextOfRun();
  // Counts one record passed over; true when the read stop (if any) was
  // asked, as it is every kRecordsPerStopCheck records, and said stop.
  bool StopDue() {
    if (readStop_ == nullptr || ++recordsSinceStopCheck_ < ReadStop::kRecordsPerStopCheck) {
      return false;
    }
    recordsSinceStopCheck_ = 0;
    return readStop_->StopNow();
  }
  // The common filter test of Next().
  bool MatchesFilters() const;
  // Stores a filter; value and upper are owned copies already.
  void StoreFilter(const Filter& filter);
  // The first equality filter on field, or nullptr. (access_path.cc)
  const Filter* FindFilter(std::uint32_t field) const;
  // Closes every index file kept open. (access_path.cc)
  void DestroyIndexReaders();
  // Releases the handler cursor, if there is one.
  void ReleaseCursor();
  // Frees the file, the buffers and the null flags (not the filters).
  void ReleaseStorage();

  IOHandler* handler_;  // from the TableSource; nullptr: the text file
  const TableFolders* folders_;  // from the TableSource; nullptr: the location rule
  IOCursor* cursor_ = nullptr;
  ReadStop* readStop_ = nullptr;
  const RecordPrefilter* prefilter_ = nullptr;
  std::uint32_t recordsSinceStopCheck_ = 0;
  char mode_ = 'r';
  std::uint32_t fieldCount_;
  char** fieldText_ = nullptr;
  std::uint32_t filterCount_ = 0;
  Filter* filters_ = nullptr;
  bool notStarted_ = true;
  bool atEnd_ = false;
  AccessPath accessPath_ = AccessPath::Scan;
  IndexReader* indexReader_ = nullptr;  // the index of an IndexLookup read
  // A kFoldedSearch read: the offsets its index gave, ascending, and the
  // next to read; collectedCount_ is 0 on every other read.
  std::int64_t* collected_ = nullptr;
  std::size_t collectedCapacity_ = 0;
  std::size_t collectedCount_ = 0;
  std::size_t collectedNext_ = 0;
  bool collecting_ = false;  // the IndexLookup read is a collected one
  bool streaming_ = false;   // and a streamed one with rows still to come
  std::size_t streamChunk_ = 0;  // the rows of the streamed part, 0 before the first
  // LoadRecordAt's last read: windowLength_ bytes from windowStart_ of the
  // file; recordWindowSize_ is the longest record, with TABs, CR and LF.
  char* recordWindow_ = nullptr;
  std::size_t recordWindowSize_ = 0;
  std::int64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
  // The index files opened so far, by their place in Indexes(), kept open
  // from read to read (re-keyed for each) until the table closes; an index
  // that did not open is tried again at the next read, as the first time.
  static constexpr std::uint32_t kMaxIndexes = 4;
  IndexReader* openIndexes_[kMaxIndexes] = {};
  ParallelScan* parallelScan_ = nullptr;  // the threaded part of a Scan read
  bool scanStarted_ = false;  // the Scan read has made its choice of threads
  unsigned char* nullFlags_ = nullptr;
  RecordFile* file_ = nullptr;  // the table file and its line buffer (text path)
  SortedSearchMemo* searchMemo_ = nullptr;  // the sorted searches' probes, from the first on
  FieldLayout* fieldLayout_ = nullptr;  // the schema as the text storage reads it
  RecordLayout layout_;                 // fieldLayout_ and fieldText_ together
};

#endif  // ZOEKBAAK_TABLE_TABLE_H_
