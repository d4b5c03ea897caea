/*
 * Sorts more entries than fit in memory by key bytes, then by sequence number. Add() copies
 * entries into a batch, an arena of bytes plus an array of fixed-size Entry records; when either
 * is full, the batch is sorted and written to a run file. Finish() ends the input: with no runs
 * the batch is sorted in place, otherwise the rest becomes the last run and all runs are opened
 * for merging. Next() then delivers one entry per call from either source. Both paths must order
 * entries alike, so Less() and the heap comparison in Next() have to change together.
 */
#include "zbtool/external_sort.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/fail.h"
#include "base/growth.h"
#include "platform/folders.h"
#include "platform/executable_path.h"
#include "platform/file.h"
#include "zbtool/record_io.h"

namespace {

// Each run being merged has a buffer of this size, so 40 runs take 10 MiB whatever the sort budget
// was.
constexpr std::size_t kRunBufferSize = 1 << 18;

// Packs the first 8 bytes with the first one highest, so comparing two integers orders as
// comparing the bytes would. Short keys are padded with zeros: "ab" gives 0x6162000000000000. The
// cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the rest.
std::uint64_t KeyPrefix(std::string_view key) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    prefix <<= 8;
    if (i < key.size()) prefix |= static_cast<unsigned char>(key[i]);
  }
  return prefix;
}

// Lowest byte first, whatever the host's byte order; GetU32 reads it back from the highest byte
// down.
void PutU32(std::uint32_t value, unsigned char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}
void PutU64(std::uint64_t value, unsigned char* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}
std::uint32_t GetU32(const unsigned char* in) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}
std::uint64_t GetU64(const unsigned char* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

// Owns one buffer from CheckedAlloc that grows by replacement.
class GrowingBuffer {
 public:
  GrowingBuffer() = default;
  ~GrowingBuffer() { FreeBlock(data_); }
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;
  // Returns room for at least size bytes. Growing discards the old contents and invalidates
  // earlier pointers, which suits Run::Advance because it refills the whole entry each time.
  char* Reserve(std::size_t size) {
    if (size > capacity_) {
      std::size_t capacity = GrownCapacity(capacity_, size, 256);
      char* grown = static_cast<char*>(CheckedAlloc(capacity));
      FreeBlock(data_);
      data_ = grown;
      capacity_ = capacity;
    }
    return data_;
  }
  char* Data() const { return data_; }

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace

// One sorted run file being merged: its file, a read buffer and its current
// entry.
struct ExternalSorter::Run {
  std::string path;
  platform::File file;
  std::int64_t fileOffset = 0;  // of the next buffer fill
  char* buffer = nullptr;
  std::size_t bufferFill = 0;
  std::size_t bufferPos = 0;
  GrowingBuffer entry;  // key bytes, then payload bytes
  std::uint32_t keyLength = 0;
  std::uint32_t payloadLength = 0;
  std::uint64_t sequence = 0;

  ~Run() { FreeBlock(buffer); }
  std::string_view Key() const { return std::string_view(entry.Data(), keyLength); }
  std::string_view Payload() const {
    return std::string_view(entry.Data() + keyLength, payloadLength);
  }
  // Copies the next size bytes of the run into out; returns how many there
  // were (fewer only at the end of the file).
  std::size_t Read(char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      // An entry may straddle two buffer fills, so the loop copies what is left, refills and goes
      // on.
      if (bufferPos == bufferFill) {
        std::int64_t got = file.ReadAt(buffer, kRunBufferSize, fileOffset);
        if (got < 0) Fail(true, "Error reading from %s: ", path.c_str());
        if (got == 0) break;
        fileOffset += got;
        bufferFill = static_cast<std::size_t>(got);
        bufferPos = 0;
      }
      std::size_t n = std::min(size - done, bufferFill - bufferPos);
      std::memcpy(out + done, buffer + bufferPos, n);
      bufferPos += n;
      done += n;
    }
    return done;
  }
  // Reads the next entry; false at the end of the run.
  bool Advance() {
    unsigned char head[16];
    std::size_t got = Read(reinterpret_cast<char*>(head), sizeof head);
    // Nothing read at an entry boundary is the normal end of a run; 1 to 15 bytes mean a truncated
    // header.
    if (got == 0) return false;
    if (got != sizeof head) Fail(false, "Error reading from %s: the run is cut short", path.c_str());
    keyLength = GetU32(head);
    payloadLength = GetU32(head + 4);
    sequence = GetU64(head + 8);
    // One operand is widened first so that the sum is not computed in 32 bits.
    std::size_t size = static_cast<std::size_t>(keyLength) + payloadLength;
    // The extra byte makes the request nonzero even for an entry with empty key and payload.
    char* data = entry.Reserve(size + 1);
    if (Read(data, size) != size) {
      Fail(false, "Error reading from %s: the run is cut short", path.c_str());
    }
    return true;
  }
};

ExternalSorter::ExternalSorter(std::string tempDir, std::string name, std::size_t memoryBudget)
    : tempDir_(std::move(tempDir)), name_(std::move(name)) {
  // The floor keeps both capacities above zero. The ceiling of 3 GiB keeps arena positions within
  // the 32 bits of Entry::offset.
  std::size_t budget = std::max<std::size_t>(memoryBudget, 64 * 1024);
  budget = std::min<std::size_t>(budget, std::size_t{3} << 30);
  // About one entry per 64 bytes of record text.
  entryCapacity_ = budget / (64 + sizeof(Entry));
  // The arena gets what the entry array leaves, at least 64 bytes per entry. Shorter entries on
  // average tend to fill the array first, longer ones the arena.
  arenaCapacity_ = budget - entryCapacity_ * sizeof(Entry);
}

ExternalSorter::~ExternalSorter() {
  ReleaseBatch();
  RemoveRuns();
}

void ExternalSorter::ReleaseBatch() {
  FreeBlock(arena_);
  FreeBlock(entries_);
  arena_ = nullptr;
  entries_ = nullptr;
  arenaAllocated_ = 0;
  entriesAllocated_ = 0;
  arenaFill_ = 0;
  entryFill_ = 0;
}

void ExternalSorter::RemoveRuns() {
  // Destroys the Run objects, and the File each one holds, before their paths are removed.
  runs_.clear();
  for (const std::string& path : runPaths_) platform::RemoveTree(path);
  runPaths_.clear();
}

// Most comparisons end at the prefix. With equal prefixes, keys of up to 8 bytes can differ only
// in trailing zero bytes, so the shorter sorts first: "a" before "a" plus a zero byte. If either
// key is longer, the whole keys are compared. The sequence breaks ties, as std::sort does not keep
// equal elements in input order.
bool ExternalSorter::Less(const Entry& a, const Entry& b) const {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  if (a.keyLength > 8 || b.keyLength > 8) {
    std::string_view ka(arena_ + a.offset, a.keyLength);
    std::string_view kb(arena_ + b.offset, b.keyLength);
    int c = ka.compare(kb);
    if (c != 0) return c < 0;
  } else if (a.keyLength != b.keyLength) {
    return a.keyLength < b.keyLength;
  }
  return a.sequence < b.sequence;
}

void ExternalSorter::MakeRoom(std::size_t size) {
  // After this check, an entry is sure to fit into an emptied arena, so one spill is enough and a
  // spilled batch is never empty.
  if (size > arenaCapacity_) Fail(false, "Entry of %zu bytes exceeds the sort memory", size);
  if (entryFill_ == entryCapacity_ || arenaFill_ + size > arenaCapacity_) SpillBatch();
  // Grow by replacement, doubling up to the budget's limits.
  if (arena_ == nullptr || arenaFill_ + size > arenaAllocated_) {
    std::size_t arenaSize = std::min(
        GrownCapacity(arenaAllocated_ * 2, arenaFill_ + size, std::size_t{1} << 16), arenaCapacity_);
    char* arena = static_cast<char*>(CheckedAlloc(arenaSize));
    // Entries refer to the arena by offset, not by pointer, so they stay valid when the bytes move
    // to a new block.
    if (arenaFill_ > 0) std::memcpy(arena, arena_, arenaFill_);
    FreeBlock(arena_);
    arena_ = arena;
    arenaAllocated_ = arenaSize;
  }
  if (entryFill_ == entriesAllocated_) {
    std::size_t count =
        std::min(GrownCapacity(entriesAllocated_, entryFill_ + 1, 1024), entryCapacity_);
    Entry* entries =
        static_cast<Entry*>(CheckedAlloc(count * sizeof(Entry)));
    if (entryFill_ > 0) {
      std::memcpy(static_cast<void*>(entries), entries_, entryFill_ * sizeof(Entry));
    }
    FreeBlock(entries_);
    entries_ = entries;
    entriesAllocated_ = count;
  }
}

void ExternalSorter::Add(std::string_view key, std::uint64_t sequence, std::string_view payload) {
  std::size_t size = key.size() + payload.size();
  // Has to come before the entry is taken: it may spill, which resets both fill counts, or replace
  // the arrays.
  MakeRoom(size);
  Entry& entry = entries_[entryFill_++];
  entry.prefix = KeyPrefix(key);
  entry.sequence = sequence;
  entry.offset = static_cast<std::uint32_t>(arenaFill_);
  entry.keyLength = static_cast<std::uint16_t>(key.size());
  entry.payloadLength = static_cast<std::uint32_t>(payload.size());
  if (!key.empty()) std::memcpy(arena_ + arenaFill_, key.data(), key.size());
  if (!payload.empty()) std::memcpy(arena_ + arenaFill_ + key.size(), payload.data(), payload.size());
  arenaFill_ += size;
  // Counts entries over all batches; a spill does not reset it.
  ++entryCount_;
}

void ExternalSorter::SortBatch() {
  std::sort(entries_, entries_ + entryFill_,
            [this](const Entry& a, const Entry& b) { return Less(a, b); });
}

void ExternalSorter::SpillBatch() {
  SortBatch();
  std::string path =
      platform::JoinPath(tempDir_, name_ + ".run" + std::to_string(runPaths_.size()));
  // Recorded before the file is opened, so that the destructor also removes a run whose writing
  // failed. The number in the name is the count of earlier runs, so sorters sharing a folder need
  // different names.
  runPaths_.push_back(path);
  FileWriter file(path);
  for (std::size_t i = 0; i < entryFill_; ++i) {
    const Entry& entry = entries_[i];
    // Each entry is a 16-byte header, then key and payload. Key "12" with sequence 300 and no
    // payload takes 18 bytes, and its sequence starts with the bytes 2C 01.
    unsigned char head[16];
    PutU32(entry.keyLength, head);
    PutU32(entry.payloadLength, head + 4);
    PutU64(entry.sequence, head + 8);
    std::size_t size = static_cast<std::size_t>(entry.keyLength) + entry.payloadLength;
    file.Write(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
    // Add() stores the payload directly behind its key, so one write covers both.
    file.Write(std::string_view(arena_ + entry.offset, size));
  }
  file.Close(false);  // a scratch file: nothing publishes it
  // Only the fill counts are reset; the blocks stay allocated for the next batch.
  arenaFill_ = 0;
  entryFill_ = 0;
}

void ExternalSorter::Finish() {
  finished_ = true;
  if (runPaths_.empty()) {
    if (entryFill_ > 0) SortBatch();
    memoryCursor_ = 0;
    return;
  }
  if (entryFill_ > 0) SpillBatch();
  // Gives the batch memory back before the merge allocates its run buffers.
  ReleaseBatch();
  merging_ = true;
  for (const std::string& path : runPaths_) {
    Run* run = runs_.emplace_back(std::make_unique<Run>()).get();
    run->path = path;
    if (!run->file.Open(path.c_str())) Fail(true, "Unable to open %s: ", path.c_str());
    run->buffer = static_cast<char*>(CheckedAlloc(kRunBufferSize));
  }
}

// Moves to the next entry, or returns false at the end and on every later call. The key and
// payload are views into the arena or a run's entry buffer; during a merge the next call may
// overwrite them, so a caller that needs them longer must copy them.
bool ExternalSorter::Next() {
  if (!merging_) {
    if (memoryCursor_ >= entryFill_) return false;
    const Entry& entry = entries_[memoryCursor_++];
    key_ = std::string_view(arena_ + entry.offset, entry.keyLength);
    sequence_ = entry.sequence;
    payload_ = std::string_view(arena_ + entry.offset + entry.keyLength, entry.payloadLength);
    return true;
  }
  // The standard heap functions keep the largest element in front, so the comparison is reversed
  // to bring the smallest key there.
  auto greater = [this](std::size_t a, std::size_t b) {
    int c = runs_[a]->Key().compare(runs_[b]->Key());
    if (c != 0) return c > 0;
    return runs_[a]->sequence > runs_[b]->sequence;
  };
  if (!mergeStarted_) {
    // First call: load every run's first entry.
    mergeStarted_ = true;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (runs_[i]->Advance()) heap_.push_back(i);
    }
    std::make_heap(heap_.begin(), heap_.end(), greater);
  } else if (!heap_.empty()) {
    // Advance the run that delivered the current entry.
    std::pop_heap(heap_.begin(), heap_.end(), greater);
    std::size_t last = heap_.back();
    heap_.pop_back();
    if (runs_[last]->Advance()) {
      heap_.push_back(last);
      std::push_heap(heap_.begin(), heap_.end(), greater);
    }
  }
  if (heap_.empty()) {
    RemoveRuns();
    merging_ = false;
    // With merging_ off, later calls take the in-memory branch, where a zero fill count makes them
    // return false.
    entryFill_ = 0;
    memoryCursor_ = 0;
    return false;
  }
  const Run* top = runs_[heap_.front()].get();
  key_ = top->Key();
  sequence_ = top->sequence;
  payload_ = top->Payload();
  return true;
}
