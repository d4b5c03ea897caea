#include "search/name_lookups.h"

#include <cstring>
#include <new>

#include "base/fail.h"
#include "table/schemas.h"

// Remembered names by a 64-bit key: open addressing with linear probing over
// slotCount slots, each holding a key and where its name starts in one block
// of names (0: an empty slot; the block's first byte is never used). Nothing
// is ever removed alone: when the slots reach three quarters or the names no
// longer fit, Clear() forgets everything at once.

class NameLookups::Memo {
 public:
  Memo() = default;
  ~Memo() {
    FreeBlock(keys_);
    FreeBlock(nameAt_);
    FreeBlock(names_);
  }
  Memo(const Memo&) = delete;
  Memo& operator=(const Memo&) = delete;

  // Allocates the slots and the block of names; raises the out-of-memory
  // error of CheckedAlloc. Each part is stored as soon as it exists, so the
  // destructor frees what a failure left.
  void Allocate(std::uint32_t slotCount, std::size_t nameBytes) {
    keys_ = static_cast<std::uint64_t*>(CheckedAlloc(slotCount * sizeof(std::uint64_t)));
    // Zeroed, that is empty, without writing it: a run that looks up few
    // names touches few of its pages.
    nameAt_ = static_cast<std::uint32_t*>(CheckedAllocZeroed(slotCount * sizeof(std::uint32_t)));
    names_ = static_cast<char*>(CheckedAlloc(nameBytes));
    slotCount_ = slotCount;
    nameBytes_ = nameBytes;
    used_ = 0;
    nameEnd_ = 1;
  }
  bool Allocated() const { return names_ != nullptr; }

  // The name remembered under key, or nullptr.
  const char* Find(std::uint64_t key) const {
    for (std::uint32_t slot = SlotOf(key);; slot = (slot + 1) & (slotCount_ - 1)) {
      if (nameAt_[slot] == 0) return nullptr;
      if (keys_[slot] == key) return names_ + nameAt_[slot];
    }
  }

  // Remembers name (length bytes and a zero byte) under key.
  // REQUIRES: key not remembered.
  void Remember(std::uint64_t key, const char* name, std::size_t length) {
    if (used_ + 1 > slotCount_ / 4 * 3 || nameEnd_ + length + 1 > nameBytes_) Clear();
    if (nameEnd_ + length + 1 > nameBytes_) return;  // longer than the whole block
    std::uint32_t slot = SlotOf(key);
    while (nameAt_[slot] != 0) slot = (slot + 1) & (slotCount_ - 1);
    std::memcpy(names_ + nameEnd_, name, length);
    names_[nameEnd_ + length] = '\0';
    keys_[slot] = key;
    nameAt_[slot] = static_cast<std::uint32_t>(nameEnd_);
    nameEnd_ += length + 1;
    ++used_;
  }

 private:
  // The key's bits mixed, so that neighbouring ids spread over the slots.
  std::uint32_t SlotOf(std::uint64_t key) const {
    key *= 0x9E3779B97F4A7C15u;
    return static_cast<std::uint32_t>(key >> 32) & (slotCount_ - 1);
  }
  void Clear() {
    std::memset(nameAt_, 0, slotCount_ * sizeof(std::uint32_t));
    used_ = 0;
    nameEnd_ = 1;
  }

  std::uint64_t* keys_ = nullptr;
  std::uint32_t* nameAt_ = nullptr;
  char* names_ = nullptr;
  std::uint32_t slotCount_ = 0;
  std::uint32_t used_ = 0;
  std::size_t nameBytes_ = 0;
  std::size_t nameEnd_ = 1;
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

NameLookups::~NameLookups() {
  DestroyMemo(streets_);
  DestroyMemo(towns_);
}

void NameLookups::Street(std::int32_t townId, std::int32_t streetId,
                         char (&destination)[kStreetSize]) {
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
