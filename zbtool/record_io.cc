/*
 * Reads files as lines and writes files through one-mebibyte buffers. On the reading side, Next
 * hands out views into the current block and calls Refill when it is used up; a line that crosses
 * a block border is pieced together in carry_. On the writing side, Write collects bytes that
 * Flush passes on, and Close must end the work, since the destructor drops what is still buffered.
 */
#include "zbtool/record_io.h"

#include <algorithm>
#include <cstring>

#include "base/fail.h"
#include "base/growth.h"

namespace {
constexpr std::size_t kBlockSize = 1 << 20;
}  // namespace

LineReader::LineReader(const std::string& path) : path_(path) {
  if (!file_.Open(path.c_str())) Fail(true, "Unable to open %s: ", path.c_str());
  block_ = static_cast<char*>(CheckedAlloc(kBlockSize));
}

LineReader::~LineReader() {
  FreeBlock(block_);
  FreeBlock(carry_);
}

std::uint64_t LineReader::Size() const {
  std::int64_t size = file_.Size();
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

bool LineReader::Refill() {
  // A short read is fine: blockFill_ takes whatever count came back, and zero means the end.
  std::int64_t got = file_.ReadAt(block_, kBlockSize, fileOffset_);
  if (got < 0) Fail(true, "Error reading from %s: ", path_.c_str());
  fileOffset_ += got;
  blockFill_ = static_cast<std::size_t>(got);
  blockPos_ = 0;
  return blockFill_ > 0;
}

bool LineReader::Next(std::string_view* line) {
  std::size_t carried = 0;
  for (;;) {
    // Refill overwrites the block, so an unfinished line must already be in carry_. With full
    // blocks, a 10-byte line starting at offset 1048570 leaves 6 bytes there and gains 4 from the
    // next block.
    if (blockPos_ == blockFill_ && !Refill()) {
      if (carried == 0) return false;
      *line = std::string_view(carry_, carried);
      break;
    }
    const char* start = block_ + blockPos_;
    std::size_t available = blockFill_ - blockPos_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    std::size_t take = lf == nullptr ? available : static_cast<std::size_t>(lf - start) + 1;
    if (lf != nullptr && carried == 0) {
      *line = std::string_view(start, take);
      blockPos_ += take;
      break;
    }
    if (carried + take > carryCapacity_) {
      std::size_t capacity = GrownCapacity(carryCapacity_, carried + take, 256);
      char* grown = static_cast<char*>(CheckedAlloc(capacity));
      if (carried > 0) std::memcpy(grown, carry_, carried);
      FreeBlock(carry_);
      carry_ = grown;
      carryCapacity_ = capacity;
    }
    std::memcpy(carry_ + carried, start, take);
    carried += take;
    blockPos_ += take;
    if (lf != nullptr) {
      *line = std::string_view(carry_, carried);
      break;
    }
  }
  ++lineNumber_;
  // Must precede the advance of nextOffset_, which still holds this line's start.
  lineOffset_ = nextOffset_;
  nextOffset_ += line->size();
  return true;
}

FileWriter::FileWriter(const std::string& path) : path_(path) {
  if (!file_.Create(path.c_str())) Fail(true, "Unable to create %s: ", path.c_str());
  buffer_ = static_cast<char*>(CheckedAlloc(kBlockSize));
}

FileWriter::~FileWriter() { FreeBlock(buffer_); }

void FileWriter::Flush() {
  if (bufferFill_ == 0) return;
  if (!file_.Write(buffer_, bufferFill_)) Fail(true, "Error writing to %s: ", path_.c_str());
  bufferFill_ = 0;
}

void FileWriter::Write(std::string_view bytes) {
  // Counts bytes accepted, including those not yet flushed.
  offset_ += bytes.size();
  while (!bytes.empty()) {
    if (bufferFill_ == kBlockSize) Flush();
    std::size_t n = std::min(bytes.size(), kBlockSize - bufferFill_);
    std::memcpy(buffer_ + bufferFill_, bytes.data(), n);
    bufferFill_ += n;
    bytes.remove_prefix(n);
  }
}

void FileWriter::Close(bool withSync) {
  Flush();
  // Sync comes after Flush, or the buffered tail would miss it.
  if (withSync && !file_.Sync()) Fail(true, "Error writing to %s: ", path_.c_str());
  if (!file_.Close()) Fail(true, "Error writing to %s: ", path_.c_str());
}
