/*
 * Drives a forward-only read of one table, from a text file or a handler's cursor. Open()
 * allocates one text buffer per field and prepares the source; both sources then fill those same
 * buffers, which the accessors read. Filters live in a list, and storing one resets the read, so
 * the next Next() chooses its path again with the current filters, then loads candidates until one
 * passes them all. Close() drops storage and filters, while ResetCursor() ends just the read and
 * keeps the file open.
 */
#include "table/table.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/fail.h"
#include "base/dutch_phonetic.h"
#include "handler/io_handler.h"
#include "base/decimal.h"
#include "textstore/parse_record.h"
#include "textstore/record_file.h"
#include "textstore/sorted_search.h"
#include "textstore/table_directories.h"

namespace {

// The buffer of FileName(): every call on the thread overwrites it.
thread_local char fileNameBuffer[256];

struct BlockDeleter {
  void operator()(char* block) const { FreeBlock(block); }
};

char* CopyText(const char* text) {
  std::size_t n = std::strlen(text);
  char* copy = static_cast<char*>(CheckedAlloc(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

Table::Table(std::uint32_t fieldCount, TableSource source)
    : handler_(source.handler), folders_(source.folders), fieldCount_(fieldCount) {}

Table::~Table() { Close(); }

const char* Table::FileExtension() const { return "txt"; }

const char* Table::FileName() const {
  std::snprintf(fileNameBuffer, sizeof fileNameBuffer, "%s.%s", TableName(), FileExtension());
  return fileNameBuffer;
}

void Table::Open(const char* mode) {
  ReleaseStorage();
  mode_ = mode[0];

  // Every entry starts absent, so a failure half-way frees what exists.
  fieldText_ = static_cast<char**>(CheckedAlloc(fieldCount_ * sizeof(char*)));
  for (std::uint32_t i = 0; i < fieldCount_; ++i) fieldText_[i] = nullptr;
  fieldLayout_ = static_cast<FieldLayout*>(CheckedAlloc(fieldCount_ * sizeof(FieldLayout)));
  for (std::uint32_t i = 0; i < fieldCount_; ++i) {
    const FieldDef& def = FieldAt(i);
    fieldLayout_[i] = FieldLayout{def.name, def.maxLength, def.numeric != 0};
    // One byte more for the zero: a field of 7 characters gets 8 bytes. The empty text makes the
    // field readable before the first record.
    fieldText_[i] = static_cast<char*>(CheckedAlloc(def.maxLength + 1));
    fieldText_[i][0] = '\0';
  }
  layout_ = RecordLayout{fieldCount_, fieldLayout_, fieldText_};

  // The null flags, one per field, are for the cursor's rows; the cursor itself waits for the
  // first Next(), when the filters are known.
  if (handler_ != nullptr) {
    nullFlags_ = static_cast<unsigned char*>(CheckedAlloc(fieldCount_));
    return;
  }
  void* block = CheckedAlloc(sizeof(RecordFile));
  // Constructed in a raw block, so ReleaseStorage() has to call the destructor itself before
  // FreeBlock(). file_ is set before the opening is tried, so after a failure the next release
  // still finds the object.
  file_ = new (block) RecordFile();
  bool opened = folders_ != nullptr ? file_->Open(*folders_, FileName()) : file_->Open(FileName());
  if (!opened) {
    if (folders_ != nullptr ? folders_->NamesTwoFolders() : TableFolderFromEnvironment()) {
      Fail(true, "Unable to open %s (looked beside the program and in %s): ", FileName(),
           SecondTableFolder());
    }
    Fail(true, "Unable to open %s: ", FileName());
  }
}

// The threaded scan and the other users of the file go first, then the file, then the field
// buffers. Freed pointers are set to null, so this may run in any state, also after an Open() that
// failed half-way.
void Table::ReleaseStorage() {
  DestroyParallelScan();
  ReleaseCursor();
  DestroyIndexReaders();
  if (searchMemo_ != nullptr) {
    searchMemo_->~SortedSearchMemo();
    FreeBlock(searchMemo_);
    searchMemo_ = nullptr;
  }
  if (file_ != nullptr) {
    file_->~RecordFile();
    FreeBlock(file_);
    file_ = nullptr;
  }
  FreeBlock(nullFlags_);
  nullFlags_ = nullptr;
  FreeBlock(collected_);
  collected_ = nullptr;
  collectedCapacity_ = collectedCount_ = collectedNext_ = 0;
  collecting_ = false;
  streaming_ = false;
  FreeBlock(recordWindow_);
  recordWindow_ = nullptr;
  recordWindowSize_ = 0;
  windowStart_ = 0;
  windowLength_ = 0;
  if (fieldText_ != nullptr) {
    for (std::uint32_t i = 0; i < fieldCount_; ++i) FreeBlock(fieldText_[i]);
    FreeBlock(fieldText_);
    fieldText_ = nullptr;
  }
  FreeBlock(fieldLayout_);
  fieldLayout_ = nullptr;
  layout_ = RecordLayout{};
}

void Table::Close() {
  ReleaseStorage();
  ClearFilters();
}

void Table::ReleaseCursor() {
  if (cursor_ == nullptr) return;
  IOCursor* cursor = cursor_;
  cursor_ = nullptr;  // forgotten first: Release() frees it
  cursor->Release();
}

void Table::ResetCursor() {
  indexReader_ = nullptr;  // the file stays open for the next read
  collecting_ = false;
  streaming_ = false;
  // Only the counts are cleared; the collected_ block and its capacity stay for the next read.
  collectedCount_ = 0;
  collectedNext_ = 0;
  DestroyParallelScan();
  ReleaseCursor();
  notStarted_ = true;
  atEnd_ = false;
}

void Table::SetFilter(const char* value, std::uint32_t field) {
  SetFilter(value, field, FilterKind::kEquals);
}

void Table::CheckFilterValue(const char* value, std::uint32_t field, FilterKind kind) const {
  const FieldDef& def = FieldAt(field);
  // What is compared must fit the field; a sound filter compares sound keys,
  // which DutchPhoneticKey bounds, not the text its key is made from (which
  // may hold leading name prefixes that the field leaves out).
  if (kind != FilterKind::kOneOf && kind != FilterKind::kPhonetic) CheckFilterFits(def, value);
}

void CheckFilterFits(const FieldDef& field, const char* value) {
  // A text of exactly maxLength fits: 1018ZZ is accepted for a field of 6, 1018ZZA is not.
  if (std::strlen(value) > field.maxLength) {
    Fail(false, "Filter waarde \"%s\" voor veld %s is te lang", value, field.name);
  }
}

void Table::SetFilter(const char* value, std::uint32_t field, FilterKind kind) {
  CheckFilterValue(value, field, kind);
  // kEquals is left out here: its empty value is a real condition, which SetNumberFilter() uses
  // for 0.
  if ((kind == FilterKind::kPrefix || kind == FilterKind::kFoldedPrefix ||
       kind == FilterKind::kFoldedContains) &&
      value[0] == '\0') {
    return;
  }
  if (kind == FilterKind::kPhonetic) {
    char key[kPhoneticKeySize];
    DutchPhoneticKey(value, std::strlen(value), key);
    StoreFilter(Filter{CopyText(key), static_cast<std::int32_t>(field), kind, nullptr});
    return;
  }
  StoreFilter(Filter{CopyText(value), static_cast<std::int32_t>(field), kind, nullptr});
}

void Table::SetRangeFilter(const char* low, const char* high, std::uint32_t field) {
  const FieldDef& def = FieldAt(field);
  for (const char* value : {low, high}) CheckFilterFits(def, value);
  // Held by a guard because copying high may raise; StoreFilter() takes over both copies.
  std::unique_ptr<char, BlockDeleter> lowCopy(CopyText(low));
  char* highCopy = CopyText(high);
  StoreFilter(Filter{lowCopy.release(), static_cast<std::int32_t>(field), FilterKind::kRange,
                     highCopy});
}

void Table::StoreFilter(const Filter& filter) {
  // Held until they are stored, so that a failing allocation frees them.
  std::unique_ptr<char, BlockDeleter> value(filter.value);
  std::unique_ptr<char, BlockDeleter> upper(filter.upper);
  // Field and kind together identify a filter: a second kEquals on field 8 replaces the first in
  // its place, while a kPrefix on field 8 is added beside it.
  for (std::uint32_t i = 0; i < filterCount_; ++i) {
    if (filters_[i].field == filter.field && filters_[i].kind == filter.kind) {
      FreeBlock(filters_[i].value);
      FreeBlock(filters_[i].upper);
      filters_[i].value = value.release();
      filters_[i].upper = upper.release();
      ResetCursor();
      return;
    }
  }
  // The new list takes over the old one's text pointers, so just the old array is freed, not its
  // texts. A failing allocation here leaves the old list intact, and the guards free the new
  // texts.
  Filter* grown = static_cast<Filter*>(CheckedAlloc((filterCount_ + 1) * sizeof(Filter)));
  if (filterCount_ > 0) std::memcpy(grown, filters_, filterCount_ * sizeof(Filter));
  grown[filterCount_] = filter;
  value.release();
  upper.release();
  FreeBlock(filters_);
  filters_ = grown;
  ++filterCount_;
  ResetCursor();
}

void Table::SetNumberFilter(std::int32_t number, std::uint32_t field) {
  if (number == 0) {
    SetFilter("", field);
    return;
  }
  // Room for the longest case, -2147483648: 11 characters and the zero byte.
  char text[12];
  FormatSigned(number, text);
  SetFilter(text, field);
}

void Table::ClearFilters() {
  for (std::uint32_t i = 0; i < filterCount_; ++i) {
    FreeBlock(filters_[i].value);
    FreeBlock(filters_[i].upper);
  }
  FreeBlock(filters_);
  filters_ = nullptr;
  filterCount_ = 0;
  // Goes with the filters: left in place, it could pass over records that the next filters want.
  prefilter_ = nullptr;
  ResetCursor();
}

void Table::SetScanPrefilter(const RecordPrefilter* prefilter) {
  prefilter_ = prefilter;
  ResetCursor();
}

bool Table::MatchesFilters() const {
  for (std::uint32_t i = 0; i < filterCount_; ++i) {
    const char* text = fieldText_[filters_[i].field];
    if (!FilterPasses(filters_[i], text, std::strlen(text))) return false;
  }
  return true;
}

bool Table::Next() {
  // True when choosing the path has already put the first candidate in the fields; fetching again
  // would lose that record.
  bool loaded = false;
  if (notStarted_) {
    if (handler_ != nullptr) {
      RunQuery();
    } else {
      loaded = ChooseAccessPath();
    }
    // Cleared after the start has succeeded, so a start that raises is tried again by the next
    // call.
    notStarted_ = false;
  }
  while (!atEnd_) {
    // Asked on rejected records too, so a read that matches nothing can still be stopped.
    if (StopDue()) {
      atEnd_ = true;
      break;
    }
    if (!loaded) {
      if (handler_ != nullptr) {
        FetchFromCursor();
      } else if (accessPath_ == AccessPath::IndexLookup) {
        FetchFromIndex();
      } else if (accessPath_ == AccessPath::SortedSearch) {
        FetchNextOfRun();
      } else {
        FetchScanMatch();
      }
    }
    loaded = false;
    // A path yields candidates, so each is tested on all filters here; at the end there is no new
    // record to test.
    if (!atEnd_ && MatchesFilters()) break;
  }
  return !atEnd_;
}

void Table::FetchFromCursor() {
  atEnd_ = !cursor_->Fetch();
  if (atEnd_) return;
  for (std::uint32_t i = 0; i < fieldCount_; ++i) {
    // A null column reads as empty text, so GetNumber() gives 0 and no text of an earlier record
    // remains.
    if (nullFlags_[i] != 0) fieldText_[i][0] = '\0';
  }
}

char* Table::GetText(char* destination, std::size_t size, std::uint32_t field) const {
  const char* text = fieldText_[field];
  std::size_t n = std::strlen(text);
  // With size 6, Amsterdam is cut to Amste plus the zero byte.
  if (n > size - 1) n = size - 1;
  std::memcpy(destination, text, n);
  destination[n] = '\0';
  return destination;
}

std::int64_t Table::FileSize() { return file_ != nullptr ? file_->Size() : 0; }

std::int32_t Table::GetNumber(std::uint32_t field) const {
  return ClampTo32(ReadNumericText(fieldText_[field]));
}
