#ifndef ZOEKBAAK_TEXTSTORE_PARALLEL_SCAN_H_
#define ZOEKBAAK_TEXTSTORE_PARALLEL_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "platform/worker_threads.h"
#include "textstore/field_filter.h"
#include "textstore/record_prefilter.h"
#include "textstore/parse_record.h"
#include "textstore/record_layout.h"

class RecordFile;

// One filter of a scan, of any kind: the field's text in place must pass
// the table's own filter test.
struct ScanFilter {
  std::uint32_t field;
  const char* value;  // zero-terminated; not owned
  FilterKind kind = FilterKind::kEquals;
  const char* upper = nullptr;  // the range's end (kRange only); not owned
};

// The scan's record test (WalkAndTestRecord) for one filter.
inline bool FilterPasses(const ScanFilter& filter, const char* begin, std::size_t n) {
  return FieldFilterPasses(filter.kind, filter.value, filter.upper, begin, n);
}

// The full scan of a table file with the reading and the record checks
// shared out over worker threads and the caller's. The file is read in
// windows that begin at a line start, each window in one part per thread;
// its whole lines are cut at line boundaries into a few pieces per thread, and the
// thread that takes a piece walks its records exactly as the sequential scan
// does (WalkRecord),
// keeping the records that pass the filters and stopping at the first broken
// one. Only those are handed to the caller, in file order; a record the
// threads dropped is one that walks cleanly and fails a filter, which the
// sequential scan drops too. The caller checks every record it is given once
// more with the raising walk, so a broken record reports itself with its own
// message, at the same place in the sequence as in a single pass. While the
// caller takes one window's records the threads check the next window and
// read the one after it.
//
// A read error is reported (FailRead) once the caller has taken the records
// of the whole lines read before the failed part: where a sequential read
// would have stopped. A window read ahead but never reached (the caller
// stopped early) reports nothing.
//
// Memory: three windows of kWindowSize, allocated at Start (256 KiB each keeps a
// listing of many hits, with its lookups, within 8 MB); no allocation per record.
class ParallelScan {
 public:
  static constexpr std::size_t kWindowSize = 256 * 1024;
  static constexpr std::uint32_t kMaxFilters = 32;

  // The filters are copied; a record that passes them is kept only when it
  // passes prefilter too (none: nullptr). REQUIRES: file open and positioned
  // at a line start; layout, the filter values and prefilter outlive this
  // object; filterCount at most kMaxFilters; windowSize at least 64.
  ParallelScan(RecordFile& file, const RecordLayout& layout, const ScanFilter* filters,
               std::uint32_t filterCount, const RecordPrefilter* prefilter = nullptr,
               std::size_t windowSize = kWindowSize);
  ~ParallelScan();
  ParallelScan(const ParallelScan&) = delete;
  ParallelScan& operator=(const ParallelScan&) = delete;

  // Starts up to threads worker threads and reads the first window from the
  // file's position (the read errors of which are reported by Next). False
  // when no thread starts: nothing has been read, and
  // the caller scans sequentially. Raises the out-of-memory error of
  // CheckedAlloc for the windows.
  bool Start(std::uint32_t threads);

  enum class Step {
    Candidate,   // [*text, *limit) begins with a record to check; *offset is its place
    End,         // no record follows
    Sequential,  // a line longer than a window begins at *offset: scan on from there
  };
  // The next record that passes the filters or is broken. Candidate's bytes
  // stay valid until the next call. Raises "Error reading from %s: " when the
  // next window could not be read.
  Step Next(const char** text, const char** limit, std::int64_t* offset);

 private:
  // Pieces per window: several per thread, so that a thread the system
  // holds up delays little.
  static constexpr std::uint32_t kPiecesPerThread = 4;
  static constexpr std::uint32_t kMaxPieces = 64;
  static constexpr std::uint32_t kMaxCandidates = 64;

  // A share of a window's whole lines, and the records kept there.
  struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t resume = 0;  // where the walk goes on; end once it is done
    std::uint32_t count = 0;
    std::uint32_t taken = 0;
    std::uint32_t candidates[kMaxCandidates];
  };

  enum class WindowState { Reading, Lines, End, TooLong, ReadFailed };

  struct Window {
    char* bytes = nullptr;
    std::int64_t base = 0;   // file offset of bytes[0], a line start
    std::size_t carry = 0;   // bytes at the start taken over from the window before
    std::size_t length = 0;
    std::size_t wholeEnd = 0;  // just past the last LF
    bool atEndOfFile = false;
    bool readFailed = false;   // raise errorCode after the lines
    int errorCode = 0;
    WindowState state = WindowState::End;
    std::uint32_t pieceCount = 0;
    std::uint32_t nextPiece = 0;  // the caller's place
    Piece pieces[kMaxPieces];
    std::int64_t partRead[kMaxPieces];  // a part's read: bytes, or -1
    int partError[kMaxPieces];
  };

  // Sets w up to be read: the bytes that follow window previous (or, without
  // one, those from the file's position). False when nothing is to be read
  // (previous is the last); w is at its end then.
  bool PrepareRead(Window& w, const Window* previous);
  // Reads part index of w (on a worker thread).
  void ReadPart(Window& w, std::uint32_t index);
  // Takes the parts' reads together and cuts w's whole lines into pieces.
  void FinishRead(Window& w);
  // Walks piece from its resume point until it ends, a broken record is
  // kept, or its candidates are full.
  void ScanPiece(const Window& w, Piece& piece) const;
  // A task of a round: the first scanTasks_ check the pieces of scanning_,
  // the rest read the parts of reading_.
  static void RunTask(void* context, std::uint32_t task);
  // The current window is used up: the next one becomes current.
  void Advance();

  RecordFile& file_;
  const RecordLayout& layout_;
  ScanFilter filters_[kMaxFilters];
  std::uint32_t filterCount_;
  const RecordPrefilter* prefilter_;
  std::uint64_t filtered_ = 0;  // the fields with a filter, as bits (all beyond 63)
  std::size_t windowSize_;
  Window windows_[3];
  int current_ = -1;   // the window the caller takes records from
  int scanning_ = -1;  // the window the threads check in the round
  int reading_ = -1;   // the window the threads read in the round
  std::uint32_t scanTasks_ = 0;
  std::uint32_t pieceTarget_ = 0;
  // Parts a window is read in: one per thread, each one read call (the
  // checking wants more, smaller pieces; a read that small costs more in
  // calls than it gains).
  std::uint32_t readParts_ = 0;
  platform::WorkerThreads workers_;  // last: stopped before the windows go
};

#endif  // ZOEKBAAK_TEXTSTORE_PARALLEL_SCAN_H_
