/*
 * Buffers the reading of one table file. The position is blockStart_ plus position_; the
 * sequential readers take bytes from the block there and call FillBlock once position_ reaches
 * blockLength_. A line that ends inside the block can be handed out in place, while others are
 * gathered in line_, which the header check uses too. Open comes before any read, since it
 * allocates the block.
 */
#include "textstore/record_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/fail.h"
#include "base/growth.h"
#include "platform/system_error.h"
#include "textstore/parse_record.h"

RecordFile::RecordFile() { name_[0] = '\0'; }

RecordFile::~RecordFile() {
  FreeBlock(block_);
  FreeBlock(line_);
}

// The name is stored before the file is tried, so that messages can use it even when opening
// fails.
bool RecordFile::Open(const TableFolders& folders, const char* fileName) {
  std::snprintf(name_, sizeof name_, "%s", fileName);
  if (block_ == nullptr) block_ = static_cast<char*>(CheckedAlloc(kBlockSize));

  if (!folders.Open(file_, fileName)) return false;
  kept_ = folders.Kept(fileName);
  if (kept_ != nullptr) {
    cache_ = kept_->cache;
    size_ = kept_->size;
  }
  return true;
}

bool RecordFile::Open(const char* fileName) {
  const TableFolders folders;
  return Open(folders, fileName);
}

void RecordFile::Seek(std::int64_t offset) {
  // The end of the block counts as inside. With a block of 2048 bytes at offset 1024, a seek to
  // 3072 sets position_ to 2048, and the next read fetches the following block without falling
  // back to the small read size.
  if (offset >= blockStart_ && offset <= blockStart_ + static_cast<std::int64_t>(blockLength_)) {
    position_ = static_cast<std::size_t>(offset - blockStart_);
    return;
  }
  // With blockLength_ at 0, FillBlock adds nothing to blockStart_ and reads exactly at offset.
  // wholeLinesEnd_ is cleared too, or PeekLines would hand out lines of the dropped block.
  blockStart_ = offset;
  blockLength_ = 0;
  wholeLinesEnd_ = 0;
  position_ = 0;
  nextReadSize_ = kFirstReadSize;
}

std::int64_t RecordFile::Size() {
  if (size_ < 0) {
    std::int64_t size = file_.Size();
    size_ = size < 0 ? 0 : size;
    if (kept_ != nullptr) kept_->size = size_;
  }
  return size_;
}

bool RecordFile::FillBlock() {
  // Steps over the old block. At the end of the file the new block is empty, so a further call
  // tries the same offset and Tell() stays put.
  blockStart_ += static_cast<std::int64_t>(blockLength_);
  blockLength_ = 0;
  position_ = 0;
  // The small reads after a seek are the random ones (probes, windows, a
  // line at an index offset): the cache serves those it has read before.
  std::int64_t n = nextReadSize_ <= BlockCache::kBlockSize
                       ? cache_->ReadAt(file_, Size(), block_, nextReadSize_, blockStart_)
                       : file_.ReadAt(block_, nextReadSize_, blockStart_);
  if (n < 0) Fail(true, "Error reading from %s: ", name_);
  blockLength_ = static_cast<std::size_t>(n);
  wholeLinesEnd_ = blockLength_;
  while (wholeLinesEnd_ > 0 && block_[wholeLinesEnd_ - 1] != '\n') --wholeLinesEnd_;
  // Six doublings take 1024 to exactly 65536, so the read size does not pass the allocated block.
  if (nextReadSize_ < kBlockSize) nextReadSize_ *= 2;
  return n > 0;
}

std::int64_t RecordFile::ReadDirect(char* destination, std::size_t size, std::int64_t offset) {
  return file_.ReadAt(destination, size, offset);
}

std::int64_t RecordFile::ReadRecordBytes(char* destination, std::size_t size,
                                         std::int64_t offset) {
  if (BlockCache::HoldsWholeFile(Size())) return cache_->ReadAt(file_, Size(), destination, size, offset);
  if (offset < 0) return 0;  // as the cache answers it: nothing there
  return file_.ReadAt(destination, size, offset);
}

int RecordFile::ReadErrorCode() { return platform::LastErrorCode(); }

void RecordFile::FailRead(int code) const {
  platform::SetLastErrorCode(code);
  Fail(true, "Error reading from %s: ", name_);
}

std::size_t RecordFile::ReadBlock(char* destination, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    if (position_ == blockLength_ && !FillBlock()) break;
    std::size_t n = blockLength_ - position_;
    if (n > size - total) n = size - total;
    std::memcpy(destination + total, block_ + position_, n);
    position_ += n;
    total += n;
  }
  return total;
}

void RecordFile::AppendToLine(const char* bytes, std::size_t n) {
  // Room for the line and its zero byte; a sum past size_t asks for all of
  // memory, which CheckedAlloc refuses with its out-of-memory error.
  std::size_t needed = n < SIZE_MAX - lineLength_ ? lineLength_ + n + 1 : SIZE_MAX;
  if (needed > lineCapacity_) {
    std::size_t capacity = GrownCapacity(lineCapacity_, needed);
    // Allocated before the old buffer is freed: if this raises, line_ and lineCapacity_ still
    // belong together for the destructor.
    char* grown = static_cast<char*>(CheckedAlloc(capacity));
    std::memcpy(grown, line_, lineLength_);
    FreeBlock(line_);
    line_ = grown;
    lineCapacity_ = capacity;
  }
  std::memcpy(line_ + lineLength_, bytes, n);
  lineLength_ += n;
}

bool RecordFile::ReadLine() {
  if (lineCapacity_ == 0) {
    line_ = static_cast<char*>(CheckedAlloc(16));
    lineCapacity_ = 16;
  }
  lineLength_ = 0;
  line_[0] = '\0';
  for (;;) {
    if (position_ == blockLength_ && !FillBlock()) {
      line_[lineLength_] = '\0';
      return false;
    }
    const char* start = block_ + position_;
    std::size_t available = blockLength_ - position_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    std::size_t n = lf != nullptr ? static_cast<std::size_t>(lf - start) + 1 : available;
    AppendToLine(start, n);
    position_ += n;
    if (lf != nullptr) {
      line_[lineLength_] = '\0';
      return true;
    }
  }
}

bool RecordFile::PeekLines(const char** text, const char** limit) {
  if (position_ < wholeLinesEnd_) {
    peekedLineBuffer_ = false;
    *text = block_ + position_;
    *limit = block_ + wholeLinesEnd_;
    return true;
  }
  // The line goes on past the block (or the block is used up).
  peekedLineBuffer_ = true;
  // ReadLine has already moved the position past this line, which is why Consume then adds
  // nothing. A second peek would give the next line, unlike a second peek in the block.
  bool more = ReadLine();
  *text = line_;
  *limit = line_ + lineLength_;
  return more;
}

void RecordFile::BuildHeaderLine(const RecordLayout& layout) {
  std::size_t size = HeaderLineLength(layout) + 1;
  if (lineCapacity_ < size) {
    char* replacement = static_cast<char*>(CheckedAlloc(size));
    FreeBlock(line_);
    line_ = replacement;
    lineCapacity_ = size;
  }
  WriteHeaderLine(layout, line_);
  lineLength_ = size - 1;
}

std::int64_t RecordFile::SkipHeader(const RecordLayout& layout) {
  // ReadLine overwrites the text built here; what remains is a buffer with room for the header, so
  // that a 13-byte header line fits its 14 bytes without growing.
  BuildHeaderLine(layout);
  Seek(0);
  ReadLine();
  if (IsHeaderLine(layout, line_, lineLength_)) return static_cast<std::int64_t>(lineLength_);
  Seek(0);
  return 0;
}

void RecordFile::SkipToRecordStart() {
  // The byte read just before the block's first byte, for a CR LF that
  // straddles two blocks; nothing has been read yet.
  int previous = -1;
  for (;;) {
    if (position_ == blockLength_ && !FillBlock()) Fail(false, "Unexpected EOF on %s", name_);
    const char* start = block_ + position_;
    std::size_t available = blockLength_ - position_;
    if (previous < 0) {
      // The first byte read can only be the CR of a pair.
      previous = static_cast<unsigned char>(*start);
      ++position_;
      continue;
    }
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    if (lf == nullptr) {
      // FillBlock overwrites the block, so its last byte is remembered for an LF that opens the
      // next one.
      previous = static_cast<unsigned char>(start[available - 1]);
      position_ = blockLength_;
      continue;
    }
    int before = lf == start ? previous : static_cast<unsigned char>(lf[-1]);
    position_ = static_cast<std::size_t>(lf - block_) + 1;
    if (before == '\r') return;
    // The next search starts right behind this bare LF; if another LF stands there, the byte
    // before it is an LF and not a CR.
    previous = '\n';
  }
}
