#include "textstore/index_reader.h"

#include <cstdio>
#include <cstring>

#include "base/decimal.h"
#include "base/latin1_case.h"
#include "textstore/parse_record.h"
#include "textstore/sorted_search.h"

IndexReader::IndexReader() : texts_{keyText_, offsetText_}, layout_{2, kFields, texts_} {
  key_[0] = keyText_[0] = offsetText_[0] = '\0';
}

bool IndexReader::Open(const TableFolders* folders, const char* indexName) {
  char fileName[256];
  std::snprintf(fileName, sizeof fileName, "%s.idx", indexName);
  return folders != nullptr ? file_.Open(*folders, fileName) : file_.Open(fileName);
}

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
  prefixMode_ = true;
  folded_ = folded;
  bisectWholeKey_ = false;
  runCount_ = 0;
  run_ = 0;
  const unsigned char first = static_cast<unsigned char>(key_[0]);
  if (first == 0 || !folded) {
    runBytes_[runCount_++] = first;
  } else {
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
  constexpr std::int64_t kLinearRange = 512;
  while (high - low > kLinearRange) {
    const std::int64_t midpoint = low + (high - low) / 2;
    file_.Seek(midpoint);
    file_.SkipToRecordStart();
    const std::int64_t probe = file_.Tell();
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

bool IndexReader::Next(std::int64_t* offset) {
  if (atEnd_) return false;
  if (prefixMode_) {
    atEnd_ = !NextOfPrefix();
    if (atEnd_) return false;
    *offset = ReadNumericText(offsetText_);
    return true;
  }
  if (!started_) {
    started_ = true;
    atEnd_ = !SortedSearch(file_, layout_, 0, key_, &memo_);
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
