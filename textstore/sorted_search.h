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

// Test hook: told of every record read by the search and of every window.
// Not set in normal runs; costs one test of a pointer per read then.
class SortedSearchObserver {
 public:
  virtual void OnProbe(std::int64_t offset) = 0;
  virtual void OnWindow(std::int64_t offset, std::size_t length) = 0;

 protected:
  ~SortedSearchObserver() = default;
};
extern SortedSearchObserver* sortedSearchObserver;

#endif  // ZOEKBAAK_TEXTSTORE_SORTED_SEARCH_H_
