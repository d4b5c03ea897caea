#include "textstore/sorted_search.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/decimal.h"
#include "base/fail.h"
#include "textstore/parse_record.h"

SortedSearchObserver* sortedSearchObserver = nullptr;

namespace {

// The block size of the bisection's final range and of the walk back.
constexpr std::int64_t kWindowSize = 256;
// The block read where records are too long for kWindowSize to make
// progress: it holds two records of the longest table (subscriber, at most
// 345 bytes each) wherever they lie.
constexpr std::int64_t kWideWindowSize = 1024;

struct Match {
  std::int64_t offset;
  std::int64_t length;
};

// The value searched for, with its number read once when the field is
// numeric: a search compares it with dozens of keys.
struct SearchKey {
  const char* value;
  bool numeric;
  std::int32_t number;
};

// The number a numeric key text stands for, as CompareKeyText reads it.
std::int32_t KeyNumber(const char* text) {
  // The usual key, up to nine digits from its first byte on, is read here;
  // what follows the digits does not count, as for ReadDecimal.
  std::uint32_t digits = 0;
  std::size_t i = 0;
  for (; i < 9 && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = digits * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (i > 0 && !(text[i] >= '0' && text[i] <= '9')) return static_cast<std::int32_t>(digits);
  std::int64_t number = 0;
  ReadDecimal(text, &number);
  return ClampTo32(number);
}

SearchKey MakeSearchKey(const FieldLayout& field, const char* value) {
  SearchKey key{value, field.numeric, 0};
  if (field.numeric) key.number = KeyNumber(value);
  return key;
}

int CompareNumbers(std::int32_t x, std::int32_t y) { return x < y ? -1 : (x > y ? 1 : 0); }

// CompareKeyText of the key's value with text.
int Compare(const SearchKey& key, const char* text) {
  if (key.numeric) return CompareNumbers(key.number, KeyNumber(text));
  int r = std::strcmp(key.value, text);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Reads up to size bytes at offset into window (of size + 1 bytes) and
// terminates them. Returns the count.
std::size_t ReadWindow(RecordFile& file, std::int64_t offset, std::int64_t size, char* window) {
  file.Seek(offset);
  std::size_t got = file.ReadBlock(window, static_cast<std::size_t>(size));
  window[got] = '\0';
  if (sortedSearchObserver != nullptr) sortedSearchObserver->OnWindow(offset, got);
  return got;
}

// Parses and compares the window's records from the first on while the value
// sorts after them. Sets *at to the stopping record's place in the window and
// *length to its length, and returns its comparison. With stopAtEnd the walk
// ends (returning 1) when the next record would begin at the window's end;
// without it that record is parsed like any other (and fails: the window
// holds no more text there).
int WalkWindow(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
               const SearchKey& key, const char* window, std::size_t got, bool stopAtEnd,
               std::size_t* at, std::size_t* length) {
  std::size_t place = 0;
  for (;;) {
    std::size_t n = ParseWindowRecord(layout, window + place, window + got, file.Name());
    int r = Compare(key, layout.fieldText[field]);
    if (r <= 0) {
      *at = place;
      *length = n;
      return r;
    }
    place += n;
    if (stopAtEnd && place >= got) return 1;
  }
}

// Reads and parses the record that starts at offset, which becomes the field
// text. Returns its length, CR LF included. The line is parsed where it lies
// in the file's block when it is whole there (a record that parses is its
// whole line, so the length is the line's).
std::int64_t ParseRecordAt(RecordFile& file, const RecordLayout& layout, std::int64_t offset) {
  file.Seek(offset);
  const char* text;
  const char* limit;
  file.PeekLines(&text, &limit);
  const std::size_t n = ParseRecord(layout, text, limit, file.Name());
  file.Consume(n);
  return static_cast<std::int64_t>(n);
}

// Reads, parses and compares the record that starts at offset.
int ReadRecordAt(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
                 const SearchKey& key, std::int64_t offset, std::int64_t* length) {
  if (sortedSearchObserver != nullptr) sortedSearchObserver->OnProbe(offset);
  *length = ParseRecordAt(file, layout, offset);
  return Compare(key, layout.fieldText[field]);
}

// The beginning of a walk-back window of size bytes that ends at the end of
// the earliest match: the first record start at or after that point, or the
// data start.
std::int64_t WindowBeginning(RecordFile& file, std::int64_t dataStart, Match earliest,
                             std::int64_t size) {
  std::int64_t start = earliest.offset + earliest.length - size;
  if (start <= dataStart) return dataStart;
  file.Seek(start);
  file.SkipToRecordStart();
  return file.Tell();
}

// From the earliest match known, finds the first match of the run: steps back
// while the window before it starts with a record of the key. Leaves the
// first match in fieldText (it is the last record parsed).
Match WalkBack(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
               const SearchKey& key, std::int64_t dataStart, Match earliest) {
  char window[kWideWindowSize + 1];
  for (;;) {
    if (earliest.offset <= dataStart) return earliest;

    // The stated window, or where the record before the match does not fit
    // in it (the window would begin at the match itself or after it), the
    // wide one; neither is read when it cannot begin before the match.
    std::int64_t size = kWindowSize;
    std::int64_t beginning = WindowBeginning(file, dataStart, earliest, size);
    if (beginning >= earliest.offset) {
      size = kWideWindowSize;
      beginning = WindowBeginning(file, dataStart, earliest, size);
      // No record start within reach before the match: only on a file that
      // breaks the format, where the match found is taken as the first.
      if (beginning >= earliest.offset) return earliest;
    }

    std::size_t got = ReadWindow(file, beginning, size, window);
    std::size_t at = 0, length = 0;
    WalkWindow(file, layout, field, key, window, got, false, &at, &length);
    Match stop{beginning + static_cast<std::int64_t>(at), static_cast<std::int64_t>(length)};
    if (at != 0) return stop;
    earliest = stop;
  }
}

// One probe of the bisection: the first record that starts two bytes or more
// after the midpoint.
struct ProbeStep {
  std::int64_t offset;  // where the record starts
  std::int64_t length;  // its length, CR LF included
  int comparison;       // of the key with the record's field
  bool keyKept;         // compared with a kept key: the record was not parsed
                        // (unless the keys are equal)
};

// The probe that slot kept for this midpoint. False when that probe lies at
// or after high.
bool ProbeFromMemo(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
                   const SearchKey& key, const SortedSearchMemo::Probe& slot, std::int64_t high,
                   ProbeStep* step) {
  step->offset = slot.offset;
  if (slot.offset >= high) return false;
  if (!slot.keyKept) {
    step->comparison = ReadRecordAt(file, layout, field, key, slot.offset, &step->length);
    step->keyKept = false;
    return true;
  }
  if (sortedSearchObserver != nullptr) sortedSearchObserver->OnProbe(slot.offset);
  step->length = slot.length;
  step->comparison =
      key.numeric ? CompareNumbers(key.number, slot.number) : Compare(key, slot.key);
  step->keyKept = true;
  // An equal key: the record is read as before, to become the match.
  if (step->comparison == 0) ParseRecordAt(file, layout, slot.offset);
  return true;
}

// Keeps the key of the record just parsed in slot when it is short enough.
// A record longer than 32 bits can tell is not kept (only a broken file has
// one).
void KeepProbeKey(SortedSearchMemo::Probe* slot, const RecordLayout& layout, std::uint32_t field,
                  const SearchKey& key, std::int64_t length) {
  const char* text = layout.fieldText[field];
  std::size_t n = std::strlen(text);
  slot->length = static_cast<std::int32_t>(length);
  if (n <= SortedSearchMemo::kKeyLength && length <= INT32_MAX) {
    std::memcpy(slot->key, text, n + 1);
    if (key.numeric) slot->number = KeyNumber(text);
    slot->keyKept = true;
  }
}

// Finds the probe after midpoint in the file, reads it and, when slot is
// not null, keeps it there. False when no record starts between midpoint and
// high. The slot counts as kept (its midpoint set) only once the probe has
// been read without fault.
bool ProbeFromFile(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
                   const SearchKey& key, std::int64_t midpoint, std::int64_t high,
                   SortedSearchMemo::Probe* slot, ProbeStep* step) {
  file.Seek(midpoint);
  file.SkipToRecordStart();
  step->offset = file.Tell();
  if (slot != nullptr) {
    slot->midpoint = 0;
    slot->offset = step->offset;
    slot->keyKept = false;
  }
  if (step->offset >= high) {
    if (slot != nullptr) slot->midpoint = midpoint;
    return false;
  }
  step->comparison = ReadRecordAt(file, layout, field, key, step->offset, &step->length);
  step->keyKept = false;
  if (slot != nullptr) {
    KeepProbeKey(slot, layout, field, key, step->length);
    slot->midpoint = midpoint;
  }
  return true;
}

// The probe at midpoint: from slot (which may be null) when it was kept for
// this midpoint, else from the file. False when no record starts between
// midpoint and high.
bool ProbeAt(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
             const SearchKey& key, std::int64_t midpoint, std::int64_t high,
             SortedSearchMemo::Probe* slot, ProbeStep* step) {
  if (slot != nullptr && slot->midpoint == midpoint) {
    return ProbeFromMemo(file, layout, field, key, *slot, high, step);
  }
  return ProbeFromFile(file, layout, field, key, midpoint, high, slot, step);
}

}  // namespace

SortedSearchMemo::~SortedSearchMemo() { FreeBlock(tree_); }

void SortedSearchMemo::Prepare(std::uint32_t field, std::int64_t size) {
  if (field == field_ && size == size_) {
    if (searches_ < 2) ++searches_;
    return;
  }
  searches_ = 1;
  FreeBlock(tree_);
  tree_ = nullptr;
  treeSlots_ = 0;
  treeDepth_ = 0;
  for (Probe& probe : deep_) probe = Probe{};
  dataStart = -1;
  field_ = field;
  size_ = size;
}

SortedSearchMemo::Probe& SortedSearchMemo::AllocateTreeSlot(std::uint64_t node,
                                                             std::uint32_t depth) {
  // As many levels as a bisection of the whole file can have, at most
  // kTreeDepth.
  std::uint32_t levels = 0;
  for (std::int64_t range = size_; range > kWindowSize && levels < kTreeDepth; ++levels) {
    range = range / 2 + 1;
  }
  std::uint64_t slots = std::uint64_t{1} << levels;
  // All bytes 0 is a Probe that keeps nothing; fresh zero pages cost
  // nothing until a probe of their part of the tree is kept.
  static_assert(std::is_trivially_copyable_v<Probe>);
  Probe* tree = static_cast<Probe*>(CheckedAllocZeroed(slots * sizeof(Probe)));
  tree_ = tree;
  treeSlots_ = slots;
  treeDepth_ = levels;
  if (depth < treeDepth_) return tree_[node];
  return deep_[depth < kMaxDepth ? depth : kMaxDepth - 1];
}

bool SortedSearch(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
                  const char* value) {
  return SortedSearch(file, layout, field, value, nullptr);
}

bool SortedSearch(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
                  const char* value, SortedSearchMemo* memo) {
  const SearchKey key = MakeSearchKey(layout.fields[field], value);
  std::int64_t dataStart;
  if (memo != nullptr) {
    memo->Prepare(field, file.Size());
    if (memo->dataStart < 0) memo->dataStart = file.SkipHeader(layout);
    dataStart = memo->dataStart;
  } else {
    dataStart = file.SkipHeader(layout);
  }
  std::int64_t low = dataStart;
  std::int64_t high = file.Size();
  if (high < low) high = low;

  // Bisection: each probe is the first record that starts two bytes or more
  // after the midpoint.
  std::int64_t windowSize = kWindowSize;
  std::uint64_t node = 1;
  std::uint32_t depth = 0;
  std::int64_t keptProbe = -1;  // the last probe, when compared with a kept key
  while (high - low > kWindowSize) {
    const std::int64_t midpoint = low + (high - low) / 2;
    SortedSearchMemo::Probe* slot = memo != nullptr ? &memo->Slot(node, depth) : nullptr;
    ProbeStep probe;
    if (!ProbeAt(file, layout, field, key, midpoint, high, slot, &probe)) {
      // No record starts between the midpoint and the high bound, so no
      // probe can move a bound: the range holds at most the records up to
      // the one across the midpoint; read it whole.
      windowSize = kWideWindowSize;
      break;
    }
    keptProbe = probe.keyKept ? probe.offset : -1;
    if (probe.comparison < 0) {
      high = probe.offset;
      node = 2 * node;
    } else if (probe.comparison > 0) {
      low = probe.offset + probe.length;
      node = 2 * node + 1;
    } else {
      Match first =
          WalkBack(file, layout, field, key, dataStart, Match{probe.offset, probe.length});
      file.Seek(first.offset + first.length);
      return true;
    }
    ++depth;
  }

  // Final window over the remaining range.
  char window[kWideWindowSize + 1];
  std::int64_t size = high - low < windowSize ? high - low : windowSize;
  std::size_t got = ReadWindow(file, low, size, window);
  if (got == 0) {
    // Nothing parsed after the last probe: its record is left as the field
    // text, as when it was read.
    if (keptProbe >= 0) ParseRecordAt(file, layout, keptProbe);
    return false;
  }
  std::size_t at = 0, length = 0;
  if (WalkWindow(file, layout, field, key, window, got, true, &at, &length) != 0) return false;
  Match match{low + static_cast<std::int64_t>(at), static_cast<std::int64_t>(length)};
  if (at == 0) match = WalkBack(file, layout, field, key, dataStart, match);
  file.Seek(match.offset + match.length);
  return true;
}
