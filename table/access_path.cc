// How a read on the text files finds its records: the choice made at the
// first Next() of a read, and the loading step of each path.

#include <algorithm>
#include <cstring>
#include <new>

#include "base/fail.h"
#include "base/growth.h"
#include "base/latin1_case.h"
#include "table/table.h"
#include "platform/worker_threads.h"
#include "textstore/index_reader.h"
#include "textstore/parallel_scan.h"
#include "textstore/parse_record.h"
#include "textstore/record_prefilter.h"
#include "textstore/record_file.h"
#include "textstore/sorted_search.h"

namespace {

// Room for an index key built from filter values: two values of the longest
// text field and the "|" between them. A key that does not fit is longer than
// the index's Key field anyway.
constexpr std::size_t kKeyBufferSize = 256;

// Appends text to the key in [key, key + kKeyBufferSize); false when the
// result with its zero byte would not fit.
bool AppendToKey(char* key, std::size_t* length, const char* text) {
  std::size_t n = std::strlen(text);
  if (*length + n + 1 > kKeyBufferSize) return false;
  std::memcpy(key + *length, text, n + 1);
  *length += n;
  return true;
}

// The text folded (FoldLatin1) into key, which holds kKeyBufferSize bytes;
// false when it would not fit.
bool FoldIntoKey(char* key, const char* text) {
  std::size_t n = std::strlen(text);
  if (n + 1 > kKeyBufferSize) return false;
  for (std::size_t i = 0; i <= n; ++i) {
    key[i] = static_cast<char>(FoldLatin1(static_cast<unsigned char>(text[i])));
  }
  return true;
}

// A kFoldedSearch read collects at most one offset per this many bytes of
// the table file (and never fewer than kMinCollectedOffsets): beyond that,
// reading the records one by one costs more than the scan.
constexpr std::int64_t kBytesPerCollectedOffset = 2048;
constexpr std::size_t kMinCollectedOffsets = 4096;

// A scan smaller than this is not worth the threads.
constexpr std::int64_t kParallelScanMinimum =
    4 * static_cast<std::int64_t>(ParallelScan::kWindowSize);
// Threads beyond this bring little: the reading becomes the limit.
constexpr std::uint32_t kParallelScanThreads = 8;

}  // namespace

void Table::DestroyParallelScan() {
  scanStarted_ = false;
  if (parallelScan_ == nullptr) return;
  ParallelScan* scan = parallelScan_;
  parallelScan_ = nullptr;
  scan->~ParallelScan();
  FreeBlock(scan);
}

void Table::StartParallelScan() {
  scanStarted_ = true;
  if (filterCount_ > ParallelScan::kMaxFilters) return;
  if (file_->Size() - file_->Tell() < kParallelScanMinimum) return;
  std::uint32_t threads = platform::WorkerThreads::ProcessorCount();
  if (threads < 2) return;
  if (threads > kParallelScanThreads) threads = kParallelScanThreads;

  // The workers test every filter with the same test as this thread, on the
  // same bytes; a record they pass (or find broken) is tested here once more.
  ScanFilter filters[ParallelScan::kMaxFilters];
  for (std::uint32_t i = 0; i < filterCount_; ++i) {
    filters[i] = ScanFilter{static_cast<std::uint32_t>(filters_[i].field), filters_[i].value,
                            filters_[i].kind, filters_[i].upper};
  }
  void* block = CheckedAlloc(sizeof(ParallelScan));
  parallelScan_ = new (block) ParallelScan(*file_, layout_, filters, filterCount_, prefilter_);
  if (!parallelScan_->Start(threads)) DestroyParallelScan();
  scanStarted_ = true;
}

bool Table::FetchParallelScanMatch() {
  const std::uint64_t filtered = FilteredFieldBits(filters_, filterCount_);
  for (;;) {
    const char* text;
    const char* limit;
    std::int64_t offset;
    switch (parallelScan_->Next(&text, &limit, &offset)) {
      case ParallelScan::Step::End:
        atEnd_ = true;
        return true;
      case ParallelScan::Step::Sequential:
        DestroyParallelScan();
        scanStarted_ = true;
        file_->Seek(offset);
        return false;
      case ParallelScan::Step::Candidate: {
        if (StopDue()) {
          atEnd_ = true;
          return true;
        }
        bool passes;
        WalkAndTestRecord<true>(layout_, text, limit, file_->Name(), filters_, filterCount_,
                                filtered, &passes);
        if (passes) {
          ParseRecord(layout_, text, limit, file_->Name());
          return true;
        }
        break;
      }
    }
  }
}

std::int64_t Table::BeginOwnScan() {
  if (handler_ != nullptr || file_ == nullptr) return -1;
  ResetCursor();
  if (ChooseAccessPath() || accessPath_ != AccessPath::Scan) {
    ResetCursor();
    return -1;
  }
  notStarted_ = false;
  return file_->Tell();
}

std::int64_t Table::ReadFileBytes(char* destination, std::size_t size, std::int64_t offset) {
  return file_->ReadDirect(destination, size, offset);
}

int Table::ReadErrorCode() { return RecordFile::ReadErrorCode(); }

void Table::RaiseReadError(int code) const { file_->FailRead(code); }

std::size_t Table::LoadRecordText(const char* text, const char* limit, bool* passes) {
  std::size_t n = ParseRecord(layout_, text, limit, file_->Name());
  *passes = MatchesFilters();
  return n;
}

const Filter* Table::FindFilter(std::uint32_t field) const {
  for (std::uint32_t i = 0; i < filterCount_; ++i) {
    if (filters_[i].field == static_cast<std::int32_t>(field) &&
        filters_[i].kind == FilterKind::kEquals) {
      return &filters_[i];
    }
  }
  return nullptr;
}

namespace {

// Closes the index and frees it; harmless on nullptr.
void DestroyIndex(IndexReader* index) {
  if (index == nullptr) return;
  index->~IndexReader();
  FreeBlock(index);
}

}  // namespace

void Table::DestroyIndexReaders() {
  indexReader_ = nullptr;
  for (IndexReader*& index : openIndexes_) {
    IndexReader* open = index;
    index = nullptr;  // forgotten first, like every owner here
    DestroyIndex(open);
  }
}

bool Table::ChooseAccessPath() {
  accessPath_ = AccessPath::Scan;

  // A filter on the first sort field: binary search of the sorted file.
  std::uint32_t sortCount = 0;
  const std::uint32_t* sortFields = nullptr;
  SortOrder(&sortCount, &sortFields);
  if (sortCount > 0) {
    const Filter* filter = FindFilter(sortFields[0]);
    if (filter != nullptr) {
      accessPath_ = AccessPath::SortedSearch;
      SortedSearchMemo* memo = file_->KeptMemo();
      if (memo == nullptr) {
        if (searchMemo_ == nullptr) {
          void* block = CheckedAlloc(sizeof(SortedSearchMemo));
          searchMemo_ = new (block) SortedSearchMemo();
        }
        memo = searchMemo_;
      }
      atEnd_ = !SortedSearch(*file_, layout_, sortFields[0], filter->value, memo);
      return true;
    }
  }

  // The first index whose every field carries a filter, and whose file opens.
  std::uint32_t indexCount = 0;
  const IndexDef* indexes = nullptr;
  Indexes(&indexCount, &indexes);
  if (indexCount > kMaxIndexes) indexCount = kMaxIndexes;
  for (std::uint32_t i = 0; i < indexCount; ++i) {
    if (PrepareIndex(indexes[i], &openIndexes_[i])) {
      accessPath_ = AccessPath::IndexLookup;
      break;
    }
  }
  // Else the first index of one text field that carries a prefix filter:
  // its rows with that prefix name the records (Next tests every filter on
  // them as on any other path).
  for (std::uint32_t i = 0; i < indexCount && accessPath_ == AccessPath::Scan; ++i) {
    if (PreparePrefixIndex(indexes[i], &openIndexes_[i])) accessPath_ = AccessPath::IndexLookup;
  }

  if (accessPath_ == AccessPath::Scan) file_->SkipHeader(layout_);
  atEnd_ = false;
  return false;
}

bool Table::PrepareIndex(const IndexDef& index, IndexReader** kept) {
  char key[kKeyBufferSize];
  std::size_t keyLength = 0;
  key[0] = '\0';
  if (index.kind == IndexKind::kFoldedSearch) {
    const Filter* filter = FindFilter(static_cast<std::uint32_t>(index.fields[0]));
    if (filter == nullptr || !FoldIntoKey(key, filter->value)) return false;
    if (!OpenIndex(index, kept) || !(*kept)->SetKey(key)) return false;
    return StreamOffsets(**kept);
  }
  for (std::int32_t j = 0; j < index.fieldCount; ++j) {
    if (j > 0 && !AppendToKey(key, &keyLength, "|")) return false;
    const Filter* filter = FindFilter(static_cast<std::uint32_t>(index.fields[j]));
    if (filter == nullptr) return false;
    if (!AppendToKey(key, &keyLength, filter->value)) return false;
  }

  if (!OpenIndex(index, kept) || !(*kept)->SetKey(key)) return false;
  indexReader_ = *kept;
  return true;
}

bool Table::PreparePrefixIndex(const IndexDef& index, IndexReader** kept) {
  if (index.fieldCount != 1) return false;
  const std::uint32_t field = static_cast<std::uint32_t>(index.fields[0]);
  if (FieldAt(field).numeric) return false;  // key texts would not sort as numbers do
  const Filter* filter = nullptr;
  for (std::uint32_t i = 0; i < filterCount_ && filter == nullptr; ++i) {
    const Filter& f = filters_[i];
    if (f.field == index.fields[0] &&
        (f.kind == FilterKind::kPrefix || f.kind == FilterKind::kFoldedPrefix)) {
      filter = &f;
    }
  }
  if (filter == nullptr || !OpenIndex(index, kept)) return false;
  if (index.kind == IndexKind::kFoldedSearch) {
    // The keys are folded: both kinds of prefix are one run of keys, and the
    // filter test of Next() keeps, for kPrefix, the records of its letters.
    char key[kKeyBufferSize];
    if (!FoldIntoKey(key, filter->value) || !(*kept)->SetKeyPrefix(key)) return false;
    return CollectOffsets(**kept);
  }
  if (!(*kept)->SetPrefix(filter->value, filter->kind == FilterKind::kFoldedPrefix)) return false;
  indexReader_ = *kept;
  return true;
}

bool Table::OpenIndex(const IndexDef& index, IndexReader** kept) {
  // The one place where a fatal error is absorbed: an index that cannot be
  // prepared (its file does not open, the key is longer than the Key field,
  // memory runs out) is passed over silently, and the read goes on with the
  // next index or a full scan, which finds the same records more slowly.
  // An index file that opened stays open in *kept for the reads after this
  // one; one that did not is freed, so the next read tries it again.
  if (*kept == nullptr) {
    bool opened = false;
    try {
      void* block = CheckedAlloc(sizeof(IndexReader));
      *kept = new (block) IndexReader();
      opened = (*kept)->Open(folders_, index.name);
    } catch (const FatalError&) {
    }
    if (!opened) {
      IndexReader* failed = *kept;
      *kept = nullptr;
      DestroyIndex(failed);
      return false;
    }
  }
  return true;
}

bool Table::StreamOffsets(IndexReader& index) {
  collectedCount_ = 0;
  collectedNext_ = 0;
  streamChunk_ = 0;
  streaming_ = true;
  collecting_ = true;
  indexReader_ = &index;
  return true;
}

void Table::NextStreamedOffsets() {
  streamChunk_ = streamChunk_ == 0 ? kFirstStreamedOffsets
                                   : std::min(2 * streamChunk_, kMostStreamedOffsets);
  if (collectedCapacity_ < streamChunk_) {
    std::int64_t* grown =
        static_cast<std::int64_t*>(CheckedAlloc(streamChunk_ * sizeof(std::int64_t)));
    FreeBlock(collected_);
    collected_ = grown;
    collectedCapacity_ = streamChunk_;
  }
  collectedCount_ = 0;
  collectedNext_ = 0;
  std::int64_t offset = 0;
  while (collectedCount_ < streamChunk_ && indexReader_->Next(&offset)) {
    collected_[collectedCount_++] = offset;
  }
  if (collectedCount_ < streamChunk_) streaming_ = false;  // the key's rows are done
  // A key's rows are in file order already (and so each part of them).
  std::sort(collected_, collected_ + collectedCount_);
}

bool Table::CollectOffsets(IndexReader& index) {
  streaming_ = false;
  std::int64_t bound64 = file_->Size() / kBytesPerCollectedOffset;
  const std::size_t bound = bound64 > static_cast<std::int64_t>(kMinCollectedOffsets)
                                ? static_cast<std::size_t>(bound64)
                                : kMinCollectedOffsets;
  collectedCount_ = 0;
  collectedNext_ = 0;
  std::int64_t offset = 0;
  while (index.Next(&offset)) {
    if (collectedCount_ == bound) {
      collectedCount_ = 0;
      return false;
    }
    if (collectedCount_ == collectedCapacity_) {
      const std::size_t capacity =
          GrownCapacity(collectedCapacity_, collectedCount_ + 1, 256);
      std::int64_t* grown =
          static_cast<std::int64_t*>(CheckedAlloc(capacity * sizeof(std::int64_t)));
      if (collectedCount_ > 0) {
        std::memcpy(grown, collected_, collectedCount_ * sizeof(std::int64_t));
      }
      FreeBlock(collected_);
      collected_ = grown;
      collectedCapacity_ = capacity;
    }
    collected_[collectedCount_++] = offset;
  }
  // A key's rows are in file order already; the runs of several keys
  // (a prefix, the letters of a folded key) are merged here.
  std::sort(collected_, collected_ + collectedCount_);
  collecting_ = true;
  indexReader_ = &index;
  return true;
}

void Table::LoadRecordAt(std::int64_t offset, const std::int64_t* next,
                         const std::int64_t* end) {
  if (recordWindow_ == nullptr) {
    std::size_t size = fieldCount_ + 1;
    for (std::uint32_t i = 0; i < fieldCount_; ++i) size += FieldAt(i).maxLength;
    recordWindow_ = static_cast<char*>(CheckedAlloc(size + kRecordReadSpan));
    recordWindowSize_ = size;
    windowLength_ = 0;
  }
  // The line is the bytes up to the first LF within the longest record: in
  // the last read when it holds that LF, the same bytes a new read gives.
  if (offset >= windowStart_ &&
      offset < windowStart_ + static_cast<std::int64_t>(windowLength_)) {
    const std::size_t at = static_cast<std::size_t>(offset - windowStart_);
    std::size_t n = windowLength_ - at;
    if (n > recordWindowSize_) n = recordWindowSize_;
    if (const void* lineEnd = std::memchr(recordWindow_ + at, '\n', n)) {
      ParseRecord(layout_, recordWindow_ + at, static_cast<const char*>(lineEnd) + 1,
                  file_->Name());
      return;
    }
  }
  // Only for a new read: the records of the next offsets close by come with
  // it, so the read is the longest record, or up to kRecordReadSpan bytes.
  const std::int64_t record = static_cast<std::int64_t>(recordWindowSize_);
  std::int64_t readEnd = offset + record;
  for (; next != end && *next + record - offset <= static_cast<std::int64_t>(kRecordReadSpan);
       ++next) {
    readEnd = *next + record;
  }
  const std::size_t size = static_cast<std::size_t>(readEnd - offset);
  windowLength_ = 0;
  const std::int64_t got = file_->ReadRecordBytes(recordWindow_, size, offset);
  if (got < 0) file_->FailRead(RecordFile::ReadErrorCode());
  windowStart_ = offset;
  windowLength_ = static_cast<std::size_t>(got);
  std::size_t n = windowLength_ < recordWindowSize_ ? windowLength_ : recordWindowSize_;
  if (const void* lineEnd = std::memchr(recordWindow_, '\n', n)) {
    ParseRecord(layout_, recordWindow_, static_cast<const char*>(lineEnd) + 1, file_->Name());
    return;
  }
  // No whole line in the longest record's bytes: a record too long for the
  // layout, or the file's last line without its LF, read and parsed as it
  // lies.
  file_->Seek(offset);
  file_->ReadLine();
  ParseRecord(layout_, file_->Line(), file_->Line() + file_->LineLength(), file_->Name());
}

void Table::FetchFromIndex() {
  // 64 bits wide, so that records beyond 2 GiB can be named.
  std::int64_t offset = 0;
  if (collecting_) {
    if (collectedNext_ == collectedCount_ && streaming_) NextStreamedOffsets();
    atEnd_ = collectedNext_ == collectedCount_;
    if (atEnd_) return;
    offset = collected_[collectedNext_++];
    LoadRecordAt(offset, collected_ + collectedNext_, collected_ + collectedCount_);
    return;
  }
  atEnd_ = !indexReader_->Next(&offset);
  if (atEnd_) return;
  LoadRecordAt(offset);
}

void Table::FetchScanMatch() {
  const char* text;
  const char* limit;
  if (filterCount_ == 0 && prefilter_ == nullptr) {
    atEnd_ = !file_->PeekLines(&text, &limit);
    if (!atEnd_) file_->Consume(ParseRecord(layout_, text, limit, file_->Name()));
    return;
  }

  // Every record is checked, but only one that passes the filter test on
  // its texts in place is copied into fieldText_ (Next then tests it once
  // more there). A record that fails is never seen by anyone.
  if (!scanStarted_) StartParallelScan();
  if (parallelScan_ != nullptr && FetchParallelScanMatch()) return;

  // Kept in locals, which the reads of the loop cannot be thought to change.
  const Filter* const filters = filters_;
  const std::uint32_t filterCount = filterCount_;
  const std::uint64_t filtered = FilteredFieldBits(filters, filterCount);
  const RecordPrefilter* const prefilter = prefilter_;
  const char* fileName = file_->Name();
  for (;;) {
    if (!file_->PeekLines(&text, &limit) || StopDue()) {
      atEnd_ = true;
      return;
    }
    bool passes;
    std::size_t n = WalkAndTestRecordAndPrefilter<true>(layout_, text, limit, fileName, filters,
                                                        filterCount, filtered, prefilter,
                                                        &passes);
    if (passes) {
      ParseRecord(layout_, text, limit, fileName);
      file_->Consume(n);
      return;
    }
    file_->Consume(n);
  }
}

void Table::FetchNextOfRun() {
  const char* text;
  const char* limit;
  atEnd_ = !file_->PeekLines(&text, &limit);
  if (atEnd_) return;
  file_->Consume(ParseRecord(layout_, text, limit, file_->Name()));

  // End of the run of equal keys: the first record whose sort-field text
  // differs from the filter value ends the read.
  std::uint32_t sortCount = 0;
  const std::uint32_t* sortFields = nullptr;
  SortOrder(&sortCount, &sortFields);
  if (sortCount == 0) return;
  const Filter* filter = FindFilter(sortFields[0]);
  if (filter != nullptr) atEnd_ = std::strcmp(filter->value, fieldText_[sortFields[0]]) != 0;
}
