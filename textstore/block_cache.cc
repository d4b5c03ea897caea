#include "textstore/block_cache.h"

#include <cstring>

#include "base/fail.h"

// One cached block: its number (-1 for an empty slot), how many of its bytes
// the file holds (fewer than kBlockSize only for the last block), and when it
// was last used.
struct BlockCache::Slot {
  std::int64_t block;
  std::size_t length;
  std::uint64_t lastUse;
};

BlockCache::~BlockCache() {
  FreeBlock(slots_);
  FreeBlock(data_);
}

void BlockCache::Allocate(std::int64_t fileSize) {
  // Each part is stored as soon as it exists, so that a failing allocation
  // leaves what the destructor frees and a later call completes the rest;
  // the shape is fixed with the blocks.
  if (data_ == nullptr) {
    std::size_t blocks =
        fileSize > 0 ? static_cast<std::size_t>((fileSize - 1) / kBlockSize + 1) : 1;
    bool wholeFile = blocks <= kWholeFileBlocks;  // HoldsWholeFile(fileSize)
    std::size_t count = wholeFile ? blocks : kBlockCount;
    data_ = static_cast<char*>(CheckedAlloc(count * kBlockSize));
    wholeFile_ = wholeFile;
    slotCount_ = count;
  }
  Slot* slots = static_cast<Slot*>(CheckedAlloc(slotCount_ * sizeof(Slot)));
  for (std::size_t i = 0; i < slotCount_; ++i) slots[i] = Slot{-1, 0, 0};
  slots_ = slots;
}

const BlockCache::Slot* BlockCache::Load(const platform::File& file, std::int64_t block,
                                         std::size_t i) {
  Slot& slot = slots_[i];
  slot.block = -1;  // empty until the read succeeds
  char* bytes = data_ + i * kBlockSize;
  std::int64_t n = file.ReadAt(bytes, kBlockSize, block * static_cast<std::int64_t>(kBlockSize));
  if (n < 0) {
    slot.lastUse = 0;
    return nullptr;
  }
  slot = Slot{block, static_cast<std::size_t>(n), ++clock_};
  return &slot;
}

const BlockCache::Slot* BlockCache::Fetch(const platform::File& file, std::int64_t fileSize,
                                          std::int64_t block) {
  if (slots_ == nullptr) Allocate(fileSize);
  if (wholeFile_) {
    std::size_t i = static_cast<std::size_t>(static_cast<std::uint64_t>(block) % slotCount_);
    if (slots_[i].block == block) return &slots_[i];
    return Load(file, block, i);
  }
  std::uint16_t& hint = hints_[static_cast<std::uint64_t>(block) % kHintCount];
  if (slots_[hint].block == block) {
    slots_[hint].lastUse = ++clock_;
    return &slots_[hint];
  }
  std::size_t victim = 0;
  for (std::size_t i = 0; i < slotCount_; ++i) {
    if (slots_[i].block == block) {
      slots_[i].lastUse = ++clock_;
      hint = static_cast<std::uint16_t>(i);
      return &slots_[i];
    }
    if (slots_[i].lastUse < slots_[victim].lastUse) victim = i;
  }
  const Slot* loaded = Load(file, block, victim);
  if (loaded != nullptr) hint = static_cast<std::uint16_t>(victim);
  return loaded;
}

std::int64_t BlockCache::ReadAt(const platform::File& file, std::int64_t fileSize,
                                void* destination, std::size_t size, std::int64_t offset) {
  if (offset < 0) return 0;
  char* out = static_cast<char*>(destination);
  std::size_t total = 0;
  while (total < size) {
    std::int64_t at = offset + static_cast<std::int64_t>(total);
    std::int64_t block = at / static_cast<std::int64_t>(kBlockSize);
    std::size_t within = static_cast<std::size_t>(at % static_cast<std::int64_t>(kBlockSize));
    const Slot* slot = Fetch(file, fileSize, block);
    if (slot == nullptr) return -1;
    if (within >= slot->length) break;  // the end of the file
    std::size_t n = slot->length - within;
    if (n > size - total) n = size - total;
    std::memcpy(out + total, data_ + static_cast<std::size_t>(slot - slots_) * kBlockSize + within,
                n);
    total += n;
    if (slot->length < kBlockSize) break;
  }
  return static_cast<std::int64_t>(total);
}

const char* BlockCache::WholeFile(const platform::File& file, std::int64_t fileSize) {
  if (!HoldsWholeFile(fileSize) || fileSize <= 0) return nullptr;
  if (slots_ == nullptr) Allocate(fileSize);
  if (!wholeFile_) return nullptr;
  const std::int64_t blocks = (fileSize - 1) / static_cast<std::int64_t>(kBlockSize) + 1;
  for (std::int64_t block = 0; block < blocks; ++block) {
    const Slot* slot = Fetch(file, fileSize, block);
    if (slot == nullptr) return nullptr;
    // A block shorter than the size says (the file shrank) leaves no image.
    const std::int64_t expected =
        block + 1 < blocks ? static_cast<std::int64_t>(kBlockSize)
                           : fileSize - block * static_cast<std::int64_t>(kBlockSize);
    if (static_cast<std::int64_t>(slot->length) != expected) return nullptr;
  }
  return data_;
}
