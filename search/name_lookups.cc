#include "search/name_lookups.h"

#include <atomic>
#include <cstring>
#include <new>

#include "base/fail.h"
#include "table/schemas.h"

// Remembered names by a 64-bit key: open addressing with linear probing over
// slotCount slots, each holding a key and where its name starts (0: an empty
// slot). The names are kept in chunks, none straddling two; the first
// chunk's first byte is never used. The slots start small and double as they
// fill, and chunks are added as the names need them, up to the limits set at
// the first use; nothing is ever removed alone: when the slots at their
// limit reach three quarters, or a name no longer fits within the names'
// limit, Clear() forgets everything at once (and keeps the chunks for the
// names that come after).

class NameLookups::Memo {
 public:
  static constexpr std::uint32_t kFirstSlots = 256;
  static constexpr std::size_t kFirstChunkBytes = 4096;
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  static constexpr std::uint32_t kMaxChunks = 64;  // kMaxNameBytes in chunks, and more
  static_assert(NameLookups::kMaxNameBytes <= kMaxChunks * kChunkBytes);

  Memo() = default;
  ~Memo() {
    FreeBlock(keys_);
    for (char* chunk : chunks_) FreeBlock(chunk);
  }
  Memo(const Memo&) = delete;
  Memo& operator=(const Memo&) = delete;

  // Allocates the first slots and chunk of names, with the limits they may
  // grow to; raises the out-of-memory error of CheckedAlloc. Each part is
  // stored as soon as it exists, so the destructor frees what a failure left.
  // REQUIRES: maxSlots is a power of two.
  void Allocate(std::uint32_t maxSlots, std::size_t maxNameBytes) {
    maxSlots_ = maxSlots;
    maxNameBytes_ = maxNameBytes;
    if (keys_ == nullptr) {
      const std::uint32_t count = kFirstSlots < maxSlots ? kFirstSlots : maxSlots;
      keys_ = AllocateSlots(count);
      nameAt_ = NameAtOf(keys_, count);
      slotCount_ = count;
      used_ = 0;
    }
    const std::size_t bytes = kFirstChunkBytes < maxNameBytes ? kFirstChunkBytes : maxNameBytes;
    chunks_[0] = static_cast<char*>(CheckedAlloc(bytes));
    chunkSize_[0] = bytes;
    chunkCount_ = 1;
    nameBytes_ = bytes;
    chunk_ = 0;
    chunkEnd_ = 1;
  }
  bool Allocated() const { return chunkCount_ > 0; }

  // The name remembered under key, or nullptr.
  const char* Find(std::uint64_t key) const {
    for (std::uint32_t slot = SlotOf(key, slotCount_);; slot = (slot + 1) & (slotCount_ - 1)) {
      if (nameAt_[slot] == 0) return nullptr;
      if (keys_[slot] == key) return chunks_[nameAt_[slot] >> 24] + (nameAt_[slot] & 0xFFFFFF);
    }
  }

  // Remembers name (length bytes and a zero byte) under key.
  // REQUIRES: key not remembered.
  void Remember(std::uint64_t key, const char* name, std::size_t length) {
    if (used_ + 1 > slotCount_ / 4 * 3) {
      if (slotCount_ < maxSlots_) {
        GrowSlots();
      } else {
        Clear();
      }
    }
    const std::size_t needed = length + 1;
    if (!MakeRoom(needed)) {
      Clear();
      if (!MakeRoom(needed)) return;  // longer than the names may be
    }
    char* at = chunks_[chunk_] + chunkEnd_;
    std::memcpy(at, name, length);
    at[length] = '\0';
    std::uint32_t slot = SlotOf(key, slotCount_);
    while (nameAt_[slot] != 0) slot = (slot + 1) & (slotCount_ - 1);
    keys_[slot] = key;
    nameAt_[slot] = chunk_ << 24 | static_cast<std::uint32_t>(chunkEnd_);
    chunkEnd_ += needed;
    ++used_;
  }

 private:
  // The key's bits mixed, so that neighbouring ids spread over the slots.
  static std::uint32_t SlotOf(std::uint64_t key, std::uint32_t slotCount) {
    key *= 0x9E3779B97F4A7C15u;
    return static_cast<std::uint32_t>(key >> 32) & (slotCount - 1);
  }
  // The slots' keys and, after them, where their names start, in one block.
  // Zeroed, that is empty, without writing it: fresh pages of a large block
  // cost nothing until a slot on them is used.
  static std::uint64_t* AllocateSlots(std::uint32_t count) {
    return static_cast<std::uint64_t*>(
        CheckedAllocZeroed(count * (sizeof(std::uint64_t) + sizeof(std::uint32_t))));
  }
  static std::uint32_t* NameAtOf(std::uint64_t* keys, std::uint32_t count) {
    return reinterpret_cast<std::uint32_t*>(keys + count);
  }
  // Twice the slots, every remembered name moved into them. The old slots
  // stay in use when the allocation fails.
  void GrowSlots() {
    const std::uint32_t count = slotCount_ * 2;
    std::uint64_t* keys = AllocateSlots(count);
    std::uint32_t* nameAt = NameAtOf(keys, count);
    for (std::uint32_t i = 0; i < slotCount_; ++i) {
      if (nameAt_[i] == 0) continue;
      std::uint32_t slot = SlotOf(keys_[i], count);
      while (nameAt[slot] != 0) slot = (slot + 1) & (count - 1);
      keys[slot] = keys_[i];
      nameAt[slot] = nameAt_[i];
    }
    FreeBlock(keys_);
    keys_ = keys;
    nameAt_ = nameAt;
    slotCount_ = count;
  }
  // Makes chunk_ the chunk where needed bytes fit from chunkEnd_ on: the
  // current one, the next one kept from before a Clear(), or a new one
  // within the names' limit. False when none can be had.
  bool MakeRoom(std::size_t needed) {
    while (chunkEnd_ + needed > chunkSize_[chunk_]) {
      if (chunk_ + 1 == chunkCount_) {
        const std::size_t bytes =
            kChunkBytes < maxNameBytes_ - nameBytes_ ? kChunkBytes : maxNameBytes_ - nameBytes_;
        if (chunkCount_ == kMaxChunks || bytes < needed) return false;
        chunks_[chunkCount_] = static_cast<char*>(CheckedAlloc(bytes));
        chunkSize_[chunkCount_] = bytes;
        ++chunkCount_;
        nameBytes_ += bytes;
      }
      ++chunk_;
      chunkEnd_ = 0;
    }
    return true;
  }
  void Clear() {
    std::memset(nameAt_, 0, slotCount_ * sizeof(std::uint32_t));
    used_ = 0;
    chunk_ = 0;
    chunkEnd_ = 1;
  }

  std::uint64_t* keys_ = nullptr;  // the block of the slots
  std::uint32_t* nameAt_ = nullptr;  // chunk << 24 | place in the chunk
  std::uint32_t slotCount_ = 0;
  std::uint32_t maxSlots_ = 0;
  std::uint32_t used_ = 0;
  char* chunks_[kMaxChunks] = {};
  std::size_t chunkSize_[kMaxChunks] = {};
  std::uint32_t chunkCount_ = 0;
  std::size_t nameBytes_ = 0;  // the chunks' sizes together
  std::size_t maxNameBytes_ = 0;
  std::uint32_t chunk_ = 0;  // the chunk names are added to
  std::size_t chunkEnd_ = 1;
};

namespace {

// The block of names for a file of fileSize bytes: every name of its records
// fits (a record holds its name's bytes and more than one other), and not
// found answers take a byte each.
std::size_t NameBytesFor(std::int64_t fileSize) {
  std::size_t bytes = fileSize > 0 ? static_cast<std::size_t>(fileSize) : 0;
  bytes += 4096;
  return bytes < NameLookups::kMaxNameBytes ? bytes : NameLookups::kMaxNameBytes;
}

}  // namespace

std::uint32_t NameLookups::SlotCountFor(std::int64_t fileSize) {
  std::int64_t records = fileSize > 0 ? fileSize / 16 : 0;
  std::uint32_t slots = kMinSlots;
  while (slots < kMaxSlots && static_cast<std::int64_t>(slots) / 4 * 3 < records) slots *= 2;
  return slots;
}

static_assert((NameLookups::kMinSlots & (NameLookups::kMinSlots - 1)) == 0);
static_assert((NameLookups::kMaxSlots & (NameLookups::kMaxSlots - 1)) == 0);

namespace {

// The memo in *memo, made and sized from table's file at the first use.
template <typename Memo>
Memo& MemoFor(Memo** memo, Table& table) {
  if (*memo == nullptr) {
    void* block = CheckedAlloc(sizeof(Memo));
    *memo = new (block) Memo();
  }
  if (!(*memo)->Allocated()) {
    std::int64_t size = table.FileSize();
    (*memo)->Allocate(NameLookups::SlotCountFor(size), NameBytesFor(size));
  }
  return **memo;
}

template <typename Memo>
void DestroyMemo(Memo* memo) {
  if (memo == nullptr) return;
  memo->~Memo();
  FreeBlock(memo);
}

}  // namespace

NameLookups::NameLookups(SharedNameLookups& shared)
    : street_(shared.street_), town_(shared.town_), shared_(&shared) {}

NameLookups::~NameLookups() {
  DestroyMemo(streets_);
  DestroyMemo(towns_);
}

void NameLookups::Street(std::int32_t townId, std::int32_t streetId,
                         char (&destination)[kStreetSize]) {
  if (shared_ != nullptr) {
    shared_->Street(townId, streetId, destination);
    return;
  }
  Memo& memo = MemoFor(&streets_, street_);
  std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(townId)) << 32 |
                      static_cast<std::uint32_t>(streetId);
  if (const char* known = memo.Find(key)) {
    std::memcpy(destination, known, std::strlen(known) + 1);
    return;
  }
  // Remembered only once the lookup has completed, so that an error leaves
  // no answer.
  street_.SetNumberFilter(townId, street_field::kTownId);
  street_.SetNumberFilter(streetId, street_field::kStreetId);
  destination[0] = '\0';
  if (street_.Next()) street_.GetText(destination, street_field::kStreet);
  memo.Remember(key, destination, std::strlen(destination));
}

void NameLookups::Town(std::int32_t townId, char (&destination)[kTownSize]) {
  if (shared_ != nullptr) {
    shared_->Town(townId, destination);
    return;
  }
  Memo& memo = MemoFor(&towns_, town_);
  std::uint64_t key = static_cast<std::uint32_t>(townId);
  if (const char* known = memo.Find(key)) {
    std::memcpy(destination, known, std::strlen(known) + 1);
    return;
  }
  town_.SetNumberFilter(townId, town_field::kTownId);
  destination[0] = '\0';
  if (town_.Next()) town_.GetText(destination, town_field::kTown);
  memo.Remember(key, destination, std::strlen(destination));
}

// Remembered names by a 64-bit key for several threads: open addressing with
// linear probing over a fixed count of slots, each where a key and its name
// start (0: an empty slot), the key's eight bytes before the name's. A slot
// is written once, under the owner's lock: the key and the name first, then
// the slot, stored with release; a reader loads it with acquire and reads the
// key and the name only when it is set. The keys and names are kept in
// chunks that stay until the memo goes, none straddling two; the first
// chunk's first byte is never used.
class SharedNameLookups::Memo {
 public:
  static constexpr std::size_t kFirstChunkBytes = 4096;
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  static constexpr std::uint32_t kMaxChunks = 64;

  // REQUIRES: slotCount is a power of two.
  Memo(std::uint32_t slotCount, std::size_t maxNameBytes)
      : slotCount_(slotCount), maxNameBytes_(maxNameBytes) {
    nameAt_ = static_cast<std::uint32_t*>(CheckedAllocZeroed(slotCount * sizeof(std::uint32_t)));
  }
  ~Memo() {
    FreeBlock(nameAt_);
    for (std::uint32_t i = 0; i < chunkCount_; ++i) FreeBlock(chunks_[i]);
  }
  Memo(const Memo&) = delete;
  Memo& operator=(const Memo&) = delete;

  // The name remembered under key, or nullptr. Any thread, without the lock.
  const char* Find(std::uint64_t key) const {
    for (std::uint32_t slot = SlotOf(key);; slot = (slot + 1) & (slotCount_ - 1)) {
      const std::uint32_t at = std::atomic_ref<std::uint32_t>(nameAt_[slot]).load(
          std::memory_order_acquire);
      if (at == 0) return nullptr;
      const char* entry = chunks_[at >> 24] + (at & 0xFFFFFF);
      std::uint64_t entryKey;
      std::memcpy(&entryKey, entry, sizeof entryKey);
      if (entryKey == key) return entry + sizeof entryKey;
    }
  }

  // Remembers name (length bytes and a zero byte) under key, unless the
  // slots are three quarters full or the name does not fit within the
  // names' limit. REQUIRES: the owner's lock held; key not remembered.
  void Remember(std::uint64_t key, const char* name, std::size_t length) {
    if (used_ + 1 > slotCount_ / 4 * 3) return;
    const std::size_t needed = sizeof key + length + 1;
    if (!MakeRoom(needed)) return;
    char* at = chunks_[chunkCount_ - 1] + chunkEnd_;
    std::memcpy(at, &key, sizeof key);
    std::memcpy(at + sizeof key, name, length);
    at[sizeof key + length] = '\0';
    std::uint32_t slot = SlotOf(key);
    while (nameAt_[slot] != 0) slot = (slot + 1) & (slotCount_ - 1);
    std::atomic_ref<std::uint32_t>(nameAt_[slot])
        .store((chunkCount_ - 1) << 24 | static_cast<std::uint32_t>(chunkEnd_),
               std::memory_order_release);
    chunkEnd_ += needed;
    ++used_;
  }

 private:
  std::uint32_t SlotOf(std::uint64_t key) const {
    key *= 0x9E3779B97F4A7C15u;
    return static_cast<std::uint32_t>(key >> 32) & (slotCount_ - 1);
  }
  // Room for needed bytes at chunkEnd_ of the last chunk, a new chunk
  // added when the last has none; false past the names' limit.
  bool MakeRoom(std::size_t needed) {
    if (chunkCount_ > 0 && chunkEnd_ + needed <= chunkSize_) return true;
    const std::size_t first = chunkCount_ == 0 ? kFirstChunkBytes : kChunkBytes;
    const std::size_t bytes =
        first < maxNameBytes_ - nameBytes_ ? first : maxNameBytes_ - nameBytes_;
    const std::size_t start = chunkCount_ == 0 ? 1 : 0;
    if (chunkCount_ == kMaxChunks || bytes < start + needed) return false;
    chunks_[chunkCount_] = static_cast<char*>(CheckedAlloc(bytes));
    ++chunkCount_;
    chunkSize_ = bytes;
    nameBytes_ += bytes;
    chunkEnd_ = start;
    return true;
  }

  std::uint32_t* nameAt_ = nullptr;  // the slots: chunk << 24 | place in the chunk
  const std::uint32_t slotCount_;
  const std::size_t maxNameBytes_;
  std::uint32_t used_ = 0;
  char* chunks_[kMaxChunks] = {};
  std::uint32_t chunkCount_ = 0;
  std::size_t chunkSize_ = 0;  // the last chunk's
  std::size_t chunkEnd_ = 0;
  std::size_t nameBytes_ = 0;
};

SharedNameLookups::SharedNameLookups(StreetTable& street, TownTable& town)
    : street_(street), town_(town) {
  // The names of a file's records, each with its key, fit in twice the
  // bytes NameLookups gives them (a record holds a name and more than eight
  // other bytes).
  auto nameBytes = [](std::int64_t fileSize) {
    const std::size_t most = Memo::kMaxChunks * Memo::kChunkBytes;
    const std::size_t bytes = NameBytesFor(fileSize);
    return bytes < most / 2 ? 2 * bytes : most;
  };
  const std::int64_t streetSize = street.FileSize();
  const std::int64_t townSize = town.FileSize();
  void* block = CheckedAlloc(sizeof(Memo));
  try {
    streets_ = new (block) Memo(NameLookups::SlotCountFor(streetSize), nameBytes(streetSize));
  } catch (...) {
    FreeBlock(block);
    throw;
  }
  try {
    block = CheckedAlloc(sizeof(Memo));
    try {
      towns_ = new (block) Memo(NameLookups::SlotCountFor(townSize), nameBytes(townSize));
    } catch (...) {
      FreeBlock(block);
      throw;
    }
  } catch (...) {
    DestroyMemo(streets_);
    throw;
  }
}

SharedNameLookups::~SharedNameLookups() {
  DestroyMemo(streets_);
  DestroyMemo(towns_);
}

void SharedNameLookups::Street(std::int32_t townId, std::int32_t streetId,
                               char (&destination)[kStreetSize]) {
  std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(townId)) << 32 |
                      static_cast<std::uint32_t>(streetId);
  if (const char* known = streets_->Find(key)) {
    std::memcpy(destination, known, std::strlen(known) + 1);
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (const char* known = streets_->Find(key)) {
    std::memcpy(destination, known, std::strlen(known) + 1);
    return;
  }
  street_.SetNumberFilter(townId, street_field::kTownId);
  street_.SetNumberFilter(streetId, street_field::kStreetId);
  destination[0] = '\0';
  if (street_.Next()) street_.GetText(destination, street_field::kStreet);
  streets_->Remember(key, destination, std::strlen(destination));
}

void SharedNameLookups::Town(std::int32_t townId, char (&destination)[kTownSize]) {
  std::uint64_t key = static_cast<std::uint32_t>(townId);
  if (const char* known = towns_->Find(key)) {
    std::memcpy(destination, known, std::strlen(known) + 1);
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (const char* known = towns_->Find(key)) {
    std::memcpy(destination, known, std::strlen(known) + 1);
    return;
  }
  town_.SetNumberFilter(townId, town_field::kTownId);
  destination[0] = '\0';
  if (town_.Next()) town_.GetText(destination, town_field::kTown);
  towns_->Remember(key, destination, std::strlen(destination));
}
