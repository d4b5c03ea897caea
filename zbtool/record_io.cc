#include "zbtool/record_io.h"

#include <cstring>

#include "base/fail.h"

namespace {
constexpr std::size_t kBlockSize = 1 << 20;
}  // namespace

LineReader::LineReader(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) Fail(true, "Unable to open %s: ", path.c_str());
  block_ = static_cast<char*>(CheckedAlloc(kBlockSize));
}

LineReader::~LineReader() {
  if (file_ != nullptr) std::fclose(file_);
  FreeBlock(block_);
  FreeBlock(carry_);
}

bool LineReader::Refill() {
  blockFill_ = std::fread(block_, 1, kBlockSize, file_);
  blockPos_ = 0;
  if (blockFill_ == 0 && std::ferror(file_)) Fail(true, "Error reading from %s: ", path_.c_str());
  return blockFill_ > 0;
}

bool LineReader::Next(std::string_view* line, bool* hadLf) {
  std::size_t carried = 0;
  for (;;) {
    if (blockPos_ == blockFill_ && !Refill()) {
      if (carried == 0) return false;
      *line = std::string_view(carry_, carried);
      *hadLf = false;
      break;
    }
    const char* start = block_ + blockPos_;
    std::size_t available = blockFill_ - blockPos_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    std::size_t take = lf == nullptr ? available : static_cast<std::size_t>(lf - start);
    if (lf != nullptr && carried == 0) {
      *line = std::string_view(start, take);
      *hadLf = true;
      blockPos_ += take + 1;
      break;
    }
    if (carried + take > carryCapacity_) {
      std::size_t capacity = carryCapacity_ == 0 ? 256 : carryCapacity_;
      while (capacity < carried + take) capacity *= 2;
      if (capacity > 0xFFFFFFFFu) Fail(false, "Line too long in %s", path_.c_str());
      char* grown = static_cast<char*>(CheckedAlloc(capacity));
      if (carried > 0) std::memcpy(grown, carry_, carried);
      FreeBlock(carry_);
      carry_ = grown;
      carryCapacity_ = capacity;
    }
    if (take > 0) std::memcpy(carry_ + carried, start, take);
    carried += take;
    blockPos_ += take;
    if (lf != nullptr) {
      ++blockPos_;
      *line = std::string_view(carry_, carried);
      *hadLf = true;
      break;
    }
  }
  ++lineNumber_;
  lineOffset_ = nextOffset_;
  nextOffset_ += line->size() + (*hadLf ? 1 : 0);
  return true;
}

FileWriter::FileWriter(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) Fail(true, "Unable to create %s: ", path.c_str());
  buffer_ = static_cast<char*>(CheckedAlloc(kBlockSize));
  std::setvbuf(file_, buffer_, _IOFBF, kBlockSize);
}

FileWriter::~FileWriter() {
  if (file_ != nullptr) std::fclose(file_);
  FreeBlock(buffer_);
}

void FileWriter::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    Fail(true, "Error writing to %s: ", path_.c_str());
  }
  offset_ += bytes.size();
}

void FileWriter::Close() {
  std::FILE* file = file_;
  file_ = nullptr;
  bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0) failed = true;
  if (failed) Fail(true, "Error writing to %s: ", path_.c_str());
}
