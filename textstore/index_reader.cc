/*
 * Finds rows by exact Key or by prefix in a sorted file of Key and Offset lines, and gives the
 * Offset of one match per Next. A setter stores what to look for and rewinds; Next then continues
 * from where the last call stopped, so nothing else may move the file's position during a read.
 * Exact keys are first searched in the file; after enough searches HoldRows tables the row starts
 * of an in-memory image, and later keys are bisected there. Prefix reads stay on the file, one run
 * of rows per possible first byte.
 */
#include "textstore/index_reader.h"

#include <cstdio>
#include <cstring>

#include "base/decimal.h"
#include "base/fail.h"
#include "base/latin1_case.h"
#include "textstore/parse_record.h"
#include "textstore/sorted_search.h"

IndexReader::IndexReader() : texts_{keyText_, offsetText_}, layout_{2, kFields, texts_} {
  key_[0] = keyText_[0] = offsetText_[0] = '\0';
}

IndexReader::~IndexReader() { FreeBlock(heldRowAt_); }

bool IndexReader::Open(const TableFolders* folders, const char* indexName) {
  char fileName[256];
  std::snprintf(fileName, sizeof fileName, "%s.idx", indexName);
  return folders != nullptr ? file_.Open(*folders, fileName) : file_.Open(fileName);
}

// A key that is too long is refused before anything changes, so the earlier search stays as it
// was. Held rows survive a new key.
bool IndexReader::SetKey(const char* key) {
  std::size_t n = std::strlen(key);
  if (n > kKeyLength) return false;
  std::memcpy(key_, key, n + 1);
  started_ = false;
  atEnd_ = false;
  prefixMode_ = false;
  return true;
}

bool IndexReader::SetPrefix(const char* prefix, bool folded) {
  if (!SetKey(prefix)) return false;
  // holdingTried_ stays set, so exact searches after this go through SortedSearch again.
  if (held_) DropHeldRows();  // the prefix read reads the file
  prefixMode_ = true;
  folded_ = folded;
  bisectWholeKey_ = false;
  runCount_ = 0;
  run_ = 0;
  const unsigned char first = static_cast<unsigned char>(key_[0]);
  if (first == 0 || !folded) {
    runBytes_[runCount_++] = first;
  } else {
    // Folded, "jan" gives two runs, J (0x4A) and j (0x6A), in ascending byte order and so in file
    // order.
    for (unsigned c = 1; c < 256; ++c) {
      if (FoldLatin1(static_cast<unsigned char>(c)) == FoldLatin1(first)) {
        runBytes_[runCount_++] = static_cast<unsigned char>(c);
      }
    }
  }
  return true;
}

bool IndexReader::SetKeyPrefix(const char* prefix) {
  if (!SetPrefix(prefix, false)) return false;
  // Set after SetPrefix, which clears it. Comparing the whole Key starts the read close to the
  // prefix itself rather than at its first byte's run.
  bisectWholeKey_ = true;
  return true;
}

bool IndexReader::ReadRow() {
  if (!file_.ReadLine()) return false;
  ParseRecord(layout_, file_.Line(), file_.Line() + file_.LineLength(), file_.Name());
  return true;
}

void IndexReader::StartRun() {
  std::int64_t low = file_.SkipHeader(layout_);
  const unsigned char first = runBytes_[run_];
  if (first == 0) return;  // the empty prefix: every row from the start
  // Every row that starts before low has a Key below the run's byte; the
  // first row not below it starts at or before high.
  std::int64_t high = file_.Size();
  // The last stretch is read forward, NextOfPrefix passing over rows before the run. From low 100
  // and high 1124 the midpoint is 612; a 20-byte row found below at 630 moves low to 650, and the
  // 474 bytes left end the loop.
  constexpr std::int64_t kLinearRange = 512;
  while (high - low > kLinearRange) {
    const std::int64_t midpoint = low + (high - low) / 2;
    file_.Seek(midpoint);
    file_.SkipToRecordStart();
    const std::int64_t probe = file_.Tell();
    // No row starts between midpoint and high, or none could be read: low still holds, so the
    // forward read takes over.
    if (probe >= high || !ReadRow()) break;
    const bool below = bisectWholeKey_ ? std::strcmp(keyText_, key_) < 0
                                       : static_cast<unsigned char>(keyText_[0]) < first;
    if (below) {
      low = probe + static_cast<std::int64_t>(file_.LineLength());
    } else {
      high = probe;
    }
  }
  file_.Seek(low);
}

bool IndexReader::NextOfPrefix() {
  while (run_ < runCount_) {
    if (!started_) {
      started_ = true;
      StartRun();
    }
    const unsigned char first = runBytes_[run_];
    while (ReadRow()) {
      const unsigned char keyFirst = static_cast<unsigned char>(keyText_[0]);
      if (first != 0 && keyFirst < first) continue;  // before the run
      if (first != 0 && keyFirst > first) break;     // past it
      const std::size_t n = std::strlen(keyText_);
      // Folded matches need not be adjacent: "JAN", "JZ", "Jan" is byte order, so a folded run is
      // read to the end of its first byte.
      if (folded_ ? StartsWithFolded(keyText_, n, key_)
                  : std::strncmp(keyText_, key_, std::strlen(key_)) == 0) {
        return true;
      }
      // Unfolded, the rows with the prefix are one run: past it, it is done.
      if (!folded_ && std::strcmp(keyText_, key_) > 0) break;
    }
    ++run_;
    started_ = false;
  }
  return false;
}

// Checks each row's shape, number and order once, so that CompareHeldKey, HeldOffset and
// HeldLowerBound can do without checks. On failure the row table may already be allocated;
// CountSearch drops it.
bool IndexReader::HoldRows() {
  const char* image = file_.WholeFileImage();
  if (image == nullptr) return false;
  const std::int64_t size = file_.Size();
  const char* const end = image + size;
  const char* const data = image + Memo().dataStart;
  if (data > end) return false;
  // Every row ends in LF, the file's last byte included.
  std::size_t count = 0;
  for (const char* p = data; p < end; ++count) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (lf == nullptr) return false;
    p = lf + 1;
  }
  // Memory that cannot be had only leaves the file searched as before.
  try {
    heldRowAt_ = static_cast<std::uint32_t*>(CheckedAlloc((count + 1) * sizeof(std::uint32_t)));
  } catch (const FatalError&) {
    return false;
  }
  char previous[kKeyLength + 1];
  std::uint32_t row = 0;
  for (const char* p = data; p < end; ++row) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    // The fields as ParseRecord copies them: cut at a byte 0.
    char key[kKeyLength + 1];
    char offsetText[kOffsetLength + 1];
    char* texts[2] = {key, offsetText};
    const std::size_t n = WalkRecord<RecordText::Line, false>(
        layout_, p, lf + 1, file_.Name(), [&texts](std::uint32_t j, const char* b, std::size_t k) {
          std::memcpy(texts[j], b, k);
          texts[j][k] = '\0';
        });
    if (n == 0) return false;
    std::int64_t value = 0;
    if (*ReadDecimal(offsetText, &value) != '\0') return false;
    // Equal neighbours are fine, but a falling Key would mislead the bisection.
    if (row > 0 && std::strcmp(previous, key) > 0) return false;
    std::memcpy(previous, key, std::strlen(key) + 1);
    heldRowAt_[row] = static_cast<std::uint32_t>(p - image);
    p = lf + 1;
  }
  // One entry past the last row, so that row r ends where entry r + 1 begins, for the last row
  // too.
  heldRowAt_[count] = static_cast<std::uint32_t>(size);
  heldImage_ = image;
  heldCount_ = static_cast<std::uint32_t>(count);
  return true;
}

void IndexReader::DropHeldRows() {
  held_ = false;
  heldImage_ = nullptr;
  heldCount_ = 0;
  FreeBlock(heldRowAt_);
  heldRowAt_ = nullptr;
}

void IndexReader::CountSearch() {
  if (holdingTried_) return;
  const std::int64_t size = file_.Size();
  // HoldRows starts at dataStart, so a search made before that is known is not counted.
  if (!BlockCache::HoldsWholeFile(size) || Memo().dataStart < 0) return;
  ++searches_;
  if (searches_ < kSearchesBeforeHolding ||
      static_cast<std::int64_t>(searches_) < size / kBytesPerSearchBeforeHolding) {
    return;
  }
  // Tried once, whether or not it succeeds.
  holdingTried_ = true;
  held_ = HoldRows();
  if (!held_) DropHeldRows();
}

// Compares unsigned bytes, as strcmp does. Row Key "ab" against "abc" meets its TAB as 0 at the
// third byte and is below.
int IndexReader::CompareHeldKey(std::uint32_t row) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(heldImage_ + heldRowAt_[row]);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(key_);
  for (;; ++a, ++b) {
    // The Key ends at its TAB; a byte 0 ends its copy.
    const unsigned char x = *a == '\t' ? 0 : *a;
    if (x != *b) return x < *b ? -1 : 1;
    if (x == 0) return 0;
  }
}

// With a row at 100 and the next at 112, lineEnd is 110; a TAB at 105 leaves the four digits from
// 106.
std::int64_t IndexReader::HeldOffset(std::uint32_t row) const {
  // The Offset is the text between the row's TAB and its CR LF.
  const char* p = heldImage_ + heldRowAt_[row];
  const char* lineEnd = heldImage_ + heldRowAt_[row + 1] - 2;
  const char* tab = static_cast<const char*>(std::memchr(p, '\t', lineEnd - p));
  char text[kOffsetLength + 1];
  const std::size_t n = static_cast<std::size_t>(lineEnd - (tab + 1));
  std::memcpy(text, tab + 1, n);
  text[n] = '\0';
  std::int64_t value = 0;
  ReadDecimal(text, &value);
  return value;
}

// Gives the first of equal Keys, or heldCount_ when all are below: for b in a, b, b, c, high goes
// 4, 2, 1, then low becomes 1.
std::uint32_t IndexReader::HeldLowerBound() const {
  std::uint32_t low = 0, high = heldCount_;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (CompareHeldKey(middle) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

bool IndexReader::Next(std::int64_t* offset) {
  if (atEnd_) return false;
  if (prefixMode_) {
    atEnd_ = !NextOfPrefix();
    if (atEnd_) return false;
    *offset = ReadNumericText(offsetText_);
    return true;
  }
  if (held_ || !started_) {
    // Counted only at the start of a search, so a run begun in the file is never switched to held
    // rows, where heldRow_ would have no place yet.
    if (!started_) CountSearch();
    if (held_) {
      heldRow_ = started_ ? heldRow_ + 1 : HeldLowerBound();
      started_ = true;
      // The count is tested first, as row heldCount_ has no Key to compare.
      atEnd_ = heldRow_ >= heldCount_ || CompareHeldKey(heldRow_) != 0;
      if (atEnd_) return false;
      *offset = HeldOffset(heldRow_);
      return true;
    }
  }
  if (!started_) {
    started_ = true;
    atEnd_ = !SortedSearch(file_, layout_, 0, key_, &Memo());
  } else {
    atEnd_ = !file_.ReadLine();
    if (!atEnd_) {
      ParseRecord(layout_, file_.Line(), file_.Line() + file_.LineLength(), file_.Name());
      // The run of the key ends at the first row whose Key text differs.
      atEnd_ = std::strcmp(key_, keyText_) != 0;
    }
  }
  if (atEnd_) return false;
  *offset = ReadNumericText(offsetText_);
  return true;
}
