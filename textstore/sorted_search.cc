#include "textstore/sorted_search.h"

#include "textstore/parse_record.h"

SortedSearchObserver* sortedSearchObserver = nullptr;

namespace {

// The block size of the bisection's final range and of the walk back.
constexpr std::int64_t kWindowSize = 256;
// The final range after a probe that found no record start before the high
// bound: that range is at most two records long, and a record of the longest
// table (subscriber) is at most 345 bytes.
constexpr std::int64_t kWideWindowSize = 1024;

struct Match {
  std::int64_t offset;
  std::int64_t length;
};

void NoteProbe(std::int64_t offset) {
  if (sortedSearchObserver != nullptr) sortedSearchObserver->OnProbe(offset);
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
// *length to its length, and returns its comparison; returns 1 when the
// window ran out first.
int WalkWindow(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
               const char* value, const char* window, std::size_t got, std::size_t* at,
               std::size_t* length) {
  std::size_t place = 0;
  for (;;) {
    std::size_t n = ParseRecord(layout, window + place, window + got, file.Name());
    int r = CompareKey(layout, value, field);
    if (r <= 0) {
      *at = place;
      *length = n;
      return r;
    }
    place += n;
    if (place >= got) return 1;
  }
}

// Reads, parses and compares the record that starts at offset.
int ReadRecordAt(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
                 const char* value, std::int64_t offset, std::int64_t* length) {
  NoteProbe(offset);
  file.Seek(offset);
  file.ReadLine();
  ParseRecord(layout, file.Line(), file.Line() + file.LineLength(), file.Name());
  *length = static_cast<std::int64_t>(file.LineLength());
  return CompareKey(layout, value, field);
}

// The start of the record that ends at recordStart (which follows a CR LF):
// just after the LF before it, or the data start. Reads backwards in small
// blocks; used only where a record is too long for the walk-back window.
std::int64_t StartOfRecordBefore(RecordFile& file, std::int64_t recordStart,
                                 std::int64_t dataStart) {
  char block[kWindowSize];
  std::int64_t end = recordStart - 2;  // the CR LF of the record before is not looked at
  while (end > dataStart) {
    std::int64_t begin = end - kWindowSize > dataStart ? end - kWindowSize : dataStart;
    file.Seek(begin);
    std::size_t got = file.ReadBlock(block, static_cast<std::size_t>(end - begin));
    for (std::size_t i = got; i > 0; --i) {
      if (block[i - 1] == '\n') return begin + static_cast<std::int64_t>(i);
    }
    end = begin;
  }
  return dataStart;
}

// From the earliest match known, finds the first match of the run: steps back
// while the record before it has the key too. Leaves that record in fieldText.
Match WalkBack(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
               const char* value, std::int64_t dataStart, Match earliest) {
  char window[kWindowSize + 1];
  for (;;) {
    if (earliest.offset <= dataStart) return earliest;

    std::int64_t windowStart = earliest.offset + earliest.length - kWindowSize;
    if (windowStart <= dataStart) {
      windowStart = dataStart;
    } else {
      file.Seek(windowStart);
      file.SkipToRecordStart();
      windowStart = file.Tell();
    }

    if (windowStart < earliest.offset) {
      // The window holds the record before the earliest match and the match.
      std::size_t got = ReadWindow(file, windowStart, kWindowSize, window);
      std::size_t at = 0, length = 0;
      if (WalkWindow(file, layout, field, value, window, got, &at, &length) > 0) {
        // Only on a file that is not sorted: the match was not met again.
        file.Seek(earliest.offset);
        file.ReadLine();
        ParseRecord(layout, file.Line(), file.Line() + file.LineLength(), file.Name());
        return earliest;
      }
      Match stop{windowStart + static_cast<std::int64_t>(at), static_cast<std::int64_t>(length)};
      if (at == 0) {
        earliest = stop;
        continue;
      }
      return stop;
    }

    // The record before the earliest match is too long for the window: step
    // over it whole.
    std::int64_t before = StartOfRecordBefore(file, earliest.offset, dataStart);
    std::int64_t length = 0;
    if (ReadRecordAt(file, layout, field, value, before, &length) == 0) {
      earliest = Match{before, length};
      continue;
    }
    ReadRecordAt(file, layout, field, value, earliest.offset, &length);
    return earliest;
  }
}

}  // namespace

bool SortedSearch(RecordFile& file, const RecordLayout& layout, std::uint32_t field,
                  const char* value) {
  const std::int64_t dataStart = file.SkipHeader(layout);
  std::int64_t low = dataStart;
  std::int64_t high = file.Size();
  if (high < low) high = low;

  // Bisection: each probe is the first record that starts after the midpoint.
  bool wide = false;
  while (high - low > kWindowSize) {
    file.Seek(low + (high - low) / 2);
    file.SkipToRecordStart();
    std::int64_t probe = file.Tell();
    if (probe >= high) {
      // No record starts between the midpoint and the high bound: the range
      // is at most two records, read it whole.
      wide = true;
      break;
    }
    std::int64_t length = 0;
    int r = ReadRecordAt(file, layout, field, value, probe, &length);
    if (r < 0) {
      high = probe;
    } else if (r > 0) {
      low = probe + length;
    } else {
      Match first = WalkBack(file, layout, field, value, dataStart, Match{probe, length});
      file.Seek(first.offset + first.length);
      return true;
    }
  }

  // Final window over the remaining range.
  char window[kWideWindowSize + 1];
  std::int64_t size = high - low;
  if (size > (wide ? kWideWindowSize : kWindowSize)) size = wide ? kWideWindowSize : kWindowSize;
  std::size_t got = ReadWindow(file, low, size, window);
  if (got == 0) return false;
  std::size_t at = 0, length = 0;
  if (WalkWindow(file, layout, field, value, window, got, &at, &length) != 0) return false;
  Match match{low + static_cast<std::int64_t>(at), static_cast<std::int64_t>(length)};
  if (at == 0) match = WalkBack(file, layout, field, value, dataStart, match);
  file.Seek(match.offset + match.length);
  return true;
}
