#include "textstore/block_cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>

#include "platform/fault_injection.h"
#include "table/storage_test_support.h"

namespace {

using storage_test::ScratchDirectory;

constexpr std::size_t kBlock = BlockCache::kBlockSize;

// The file's bytes: a pattern in which every offset is distinguishable.
std::string Pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

// Reads through the cache; the bytes read, or "(error)".
std::string CachedRead(BlockCache& cache, const platform::File& file, std::int64_t offset,
                       std::size_t size) {
  std::string out(size, '\0');
  std::int64_t n = cache.ReadAt(file, file.Size(), out.data(), size, offset);
  if (n < 0) return "(error)";
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The plain file is the model: every read through the cache gives what a
// direct read of the same bytes gives, for files around the block size and
// ones held whole and one larger than that (whose blocks replace each
// other), with reads across blocks, past the end and repeated after the
// blocks were replaced.
TEST(BlockCache, GivesTheBytesOfADirectRead) {
  const std::size_t kLengths[] = {0,
                                  1,
                                  kBlock - 1,
                                  kBlock,
                                  kBlock + 1,
                                  (BlockCache::kBlockCount + 3) * kBlock + 100,
                                  BlockCache::kWholeFileBlocks * kBlock,
                                  (BlockCache::kWholeFileBlocks + 3) * kBlock + 100};
  std::mt19937 random(7);
  for (std::size_t length : kLengths) {
    SCOPED_TRACE(length);
    ScratchDirectory dir;
    const std::string bytes = Pattern(length);
    dir.Write("f.txt", bytes);
    platform::File file;
    ASSERT_TRUE(file.Open("f.txt"));
    BlockCache cache;
    for (int i = 0; i < 3000; ++i) {
      std::int64_t offset = static_cast<std::int64_t>(random() % (length + 2 * kBlock)) - 1;
      std::size_t size = random() % (2 * kBlock + 2);
      std::string expected;
      if (offset >= 0 && static_cast<std::size_t>(offset) < length) {
        expected = bytes.substr(static_cast<std::size_t>(offset), size);
      }
      ASSERT_EQ(CachedRead(cache, file, offset, size), expected) << offset << "+" << size;
    }
  }
}

// A read error is passed on as the file gives it and leaves nothing behind:
// the same bytes are asked of the system again. Bytes the cache holds are
// given without a read.
TEST(BlockCache, AReadErrorIsPassedOnAndNotKept) {
  ScratchDirectory dir;
  const std::string bytes = Pattern(3 * kBlock);
  dir.Write("f.txt", bytes);
  platform::File file;
  ASSERT_TRUE(file.Open("f.txt"));
  BlockCache cache;

  platform::FailReadAfter(1, EIO);
  errno = 0;
  EXPECT_EQ(CachedRead(cache, file, 10, 100), "(error)");
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(CachedRead(cache, file, 10, 100), bytes.substr(10, 100));

  // Block 0 is held now: no read is made for it, so the fault waits...
  platform::FailReadAfter(1, EIO);
  EXPECT_EQ(CachedRead(cache, file, 0, kBlock), bytes.substr(0, kBlock));
  EXPECT_TRUE(platform::ReadFaultPending());
  // ...for the first read of block 1, which a read across the boundary makes.
  EXPECT_EQ(CachedRead(cache, file, kBlock - 5, 10), "(error)");
  EXPECT_FALSE(platform::ReadFaultPending());
  EXPECT_EQ(CachedRead(cache, file, kBlock - 5, 10), bytes.substr(kBlock - 5, 10));
  platform::FailReadAfter(0, 0);
}

// A file held whole is read once, however it is read after that; a larger
// one reads a block again once it has made room for kBlockCount others. The
// fault left pending shows that no read was made.
TEST(BlockCache, ASmallFileIsReadOnce) {
  struct Case {
    std::size_t blocks;
    bool readAgain;
  };
  const Case kCases[] = {{BlockCache::kBlockCount + 10, false},
                         {BlockCache::kWholeFileBlocks, false},
                         {BlockCache::kWholeFileBlocks + 1, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.blocks);
    ScratchDirectory dir;
    const std::string bytes = Pattern(c.blocks * kBlock);
    dir.Write("f.txt", bytes);
    platform::File file;
    ASSERT_TRUE(file.Open("f.txt"));
    BlockCache cache;
    for (std::size_t b = 0; b < c.blocks; ++b) {
      ASSERT_EQ(CachedRead(cache, file, static_cast<std::int64_t>(b * kBlock), 8),
                bytes.substr(b * kBlock, 8));
    }
    platform::FailReadAfter(1, EIO);
    std::string again = CachedRead(cache, file, 0, 8);
    EXPECT_EQ(again, c.readAgain ? "(error)" : bytes.substr(0, 8));
    EXPECT_EQ(platform::ReadFaultPending(), !c.readAgain);
    platform::FailReadAfter(0, 0);
  }
}

// A file held whole is given as one image of its bytes, after some of its
// blocks were read or none; a larger or empty file, or one whose read fails,
// has none, and a failed read leaves the image to the next call.
TEST(BlockCache, WholeFileIsTheFilesBytes) {
  struct Case {
    std::size_t length;
    bool image;
  };
  const Case kCases[] = {{0, false},
                         {1, true},
                         {kBlock, true},
                         {3 * kBlock + 17, true},
                         {BlockCache::kWholeFileBlocks * kBlock, true},
                         {BlockCache::kWholeFileBlocks * kBlock + 1, false}};
  for (const Case& c : kCases) {
    for (bool readFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.length << (readFirst ? " after a read" : ""));
      ScratchDirectory dir;
      const std::string bytes = Pattern(c.length);
      dir.Write("f.txt", bytes);
      platform::File file;
      ASSERT_TRUE(file.Open("f.txt"));
      BlockCache cache;
      if (readFirst) CachedRead(cache, file, static_cast<std::int64_t>(c.length / 2), 10);
      if (c.image && !readFirst) {
        platform::FailReadAfter(1, EIO);
        EXPECT_EQ(cache.WholeFile(file, file.Size()), nullptr);
        platform::FailReadAfter(0, 0);
      }
      const char* image = cache.WholeFile(file, file.Size());
      ASSERT_EQ(image != nullptr, c.image);
      if (image != nullptr) {
        EXPECT_EQ(std::string(image, c.length), bytes);
      }
    }
  }
}

}  // namespace
