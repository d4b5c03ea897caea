#ifndef ZOEKBAAK_TEXTSTORE_SORTED_SEARCH_H_
#define ZOEKBAAK_TEXTSTORE_SORTED_SEARCH_H_

#include <cstddef>
#include <cstdint>

#include "textstore/record_file.h"
#include "textstore/record_layout.h"

// Finds the first record whose field compares equal to value (CompareKey) in
// a file whose data records ascend on that field. True when there is one:
// layout.fieldText then holds that first match and the file stands just
// after it. False when the key is absent; the position is then of no use.
//
// A bisection over byte offsets reads one probe record per halving until at
// most 256 bytes remain, which are read as one window; a walk back in windows
// of 256 bytes then finds the first record of a run of equal keys. Probes are
// parsed as lines, windows as windows (RecordText). Wherever those steps make
// progress, they are exactly the reads made. Only where records are too long
// for them to progress (a probe that finds no record start before the high
// bound, a walk-back window that would not begin before the earliest match)
// the search reads a wider window of 1024 bytes instead, so it ends with the
// same result for every record length the format allows.
//
// Raises "Unexpected EOF on %s" when a probe falls into a last line without
// CR LF, the read error of RecordFile, and ParseRecord's messages for a
// malformed record it reads.
bool SortedSearch(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
                  const char* value);

// What the searches of one file on one field have learnt, kept for the next
// search: where the data starts, and for each probe of the bisection (the
// midpoint, the record start found after it, the record's length and its key
// text) so that a later search that comes to the same midpoint compares with
// the kept key instead of reading and parsing the record again. The records
// are the same ones, and a record kept has parsed without fault, so every
// result, error and final field text is the one of a search without it: a
// probe whose key is equal is read and parsed as before (it becomes the
// search's field text), and so is the last probe of a search that ends
// without a window to parse. Keys longer than kKeyLength are not kept.
//
// The top kTreeDepth levels of the bisection are kept whole, a slot per
// node (they are the same for every search); each deeper level keeps its
// last probe (searches for neighbouring keys share it). Memory: at most
// 2^kTreeDepth slots, allocated at the first search, fewer for a small file.
// The file's size and contents must not change while the memo is in use.
class SortedSearchMemo {
 public:
  static constexpr std::uint32_t kKeyLength = 15;
  static constexpr std::uint32_t kTreeDepth = 11;
  static constexpr std::uint32_t kMaxDepth = 64;

  struct Probe {
    std::int64_t midpoint = 0;   // 0: nothing kept (a bisection's midpoint is never 0)
    std::int64_t offset = 0;     // the record start found after the midpoint
    std::int32_t length = 0;     // the record's length, CR LF included
    bool keyKept = false;        // key holds the record's key text
    char key[kKeyLength + 1] = {};
    std::int32_t number = 0;     // with keyKept on a numeric field: the key's number
  };

  SortedSearchMemo() = default;
  ~SortedSearchMemo();
  SortedSearchMemo(const SortedSearchMemo&) = delete;
  SortedSearchMemo& operator=(const SortedSearchMemo&) = delete;

  // The slot of the probe at node (1 for the first probe, 2n and 2n + 1 for
  // the probes after node n below and above it) at depth (0 for the first).
  // Raises the out-of-memory error of CheckedAlloc when the slots cannot be
  // allocated.
  Probe& Slot(std::uint64_t node, std::uint32_t depth);
  // Forgets everything unless the memo was made for field of a file of size
  // bytes; then it is for them.
  void Prepare(std::uint32_t field, std::int64_t size);

  std::int64_t dataStart = -1;  // SkipHeader's answer; -1 before the first search

 private:
  Probe* tree_ = nullptr;
  std::uint64_t treeSlots_ = 0;  // 2^depth of the tree kept, 0 before allocation
  std::uint32_t treeDepth_ = 0;
  Probe deep_[kMaxDepth];
  std::uint32_t field_ = 0;
  std::int64_t size_ = -1;
};

// The same search with what memo has kept of earlier searches of file on
// field, which it then keeps too. memo belongs to this file and field only.
bool SortedSearch(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
                  const char* value, SortedSearchMemo* memo);

// Test hook: told of every record read by the search and of every window.
// Not set in normal runs; costs one test of a pointer per read then. It is
// process-wide, not per enquiry: set it only while one thread searches.
class SortedSearchObserver {
 public:
  virtual void OnProbe(std::int64_t offset) = 0;
  virtual void OnWindow(std::int64_t offset, std::size_t length) = 0;

 protected:
  ~SortedSearchObserver() = default;
};
extern SortedSearchObserver* sortedSearchObserver;

#endif  // ZOEKBAAK_TEXTSTORE_SORTED_SEARCH_H_
