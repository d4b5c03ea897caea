#ifndef ZOEKBAAK_TEXTSTORE_BLOCK_CACHE_H_
#define ZOEKBAAK_TEXTSTORE_BLOCK_CACHE_H_

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

// A small cache of aligned blocks of one file, under the file's random reads
// (the probes and windows of a sorted search, a line at an index offset).
// Bisections of one file share their top levels, and lookups of nearby keys
// share most of their probes, so most of those reads are served from memory.
//
// ReadAt gives exactly the bytes, the count and the failures of
// platform::File::ReadAt on the same file: a block is kept only after it was
// read whole (or up to the end of the file), and a read that fails keeps
// nothing, so the next read of those bytes asks the system again. Memory is
// bounded and allocated at the first read, from the file's size then: a file
// of at most kWholeFileBlocks blocks gets a slot for each of its blocks (the
// small index and name files, read at random all through a run, are then
// read once); a larger one gets kBlockCount blocks, where the least recently
// used block makes room for a new one.
class BlockCache {
 public:
  static constexpr std::size_t kBlockSize = 4096;
  static constexpr std::size_t kBlockCount = 64;
  static constexpr std::size_t kWholeFileBlocks = 320;

  BlockCache() = default;
  ~BlockCache();
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  // Reads up to size bytes at offset of file into destination. Returns the
  // count, fewer only at the end of the file (0 at or beyond it, or for a
  // negative offset), or -1 on a read error with errno kept. Raises the
  // out-of-memory error of CheckedAlloc when the blocks cannot be allocated.
  // fileSize is the file's size as its owner knows it (0 when unknown); the
  // cache takes its shape from it at the first read.
  // REQUIRES: file is the same open file at every call.
  std::int64_t ReadAt(const platform::File& file, std::int64_t fileSize, void* destination,
                      std::size_t size, std::int64_t offset);
  // For a file that gets a slot for each of its blocks: reads every block
  // not yet held and returns the file's bytes, which the slots then hold in
  // order, as one image of fileSize bytes. nullptr for a larger file or on a
  // read error (what was read stays, as for ReadAt). The image stays valid
  // while every read is of bytes before fileSize.
  // REQUIRES: fileSize is the one given at every call.
  const char* WholeFile(const platform::File& file, std::int64_t fileSize);
  // True when a file of fileSize bytes gets a slot for each of its blocks.
  static bool HoldsWholeFile(std::int64_t fileSize) {
    return fileSize <= static_cast<std::int64_t>(kWholeFileBlocks * kBlockSize);
  }

 private:
  struct Slot;
  // The slot holding block number block, reading it on a miss; nullptr on
  // a read error.
  const Slot* Fetch(const platform::File& file, std::int64_t fileSize, std::int64_t block);
  // Allocates the slots and their blocks for a file of fileSize bytes.
  void Allocate(std::int64_t fileSize);
  // Reads block into slot i; nullptr on a read error, the slot left empty.
  const Slot* Load(const platform::File& file, std::int64_t block, std::size_t i);

  // Where a block was last found, by its number modulo kHintCount: most
  // reads are answered there without looking through the slots.
  static constexpr std::size_t kHintCount = 256;
  std::uint16_t hints_[kHintCount] = {};
  Slot* slots_ = nullptr;
  char* data_ = nullptr;
  std::size_t slotCount_ = 0;
  // A slot per block of the file: block b lives in slot b % slotCount_
  // (for a file grown since, a later block shares a slot with an earlier
  // one). Otherwise the slots are kept by least recent use.
  bool wholeFile_ = false;
  std::uint64_t clock_ = 0;
};

#endif  // ZOEKBAAK_TEXTSTORE_BLOCK_CACHE_H_
