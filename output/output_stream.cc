#include "output/output_stream.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/decimal.h"
#include "base/fail.h"
#include "base/growth.h"
#include "base/utf8.h"

namespace {

// The standard streams, attached on first use.
OutputStream& StandardStream(OutputStream& stream, int descriptor, const char* name) {
  // Attach discards collected bytes, so it must run only while there is no file. After a Close the
  // next use attaches the descriptor again.
  if (!stream.HasFile()) {
    platform::OutputFile file;
    file.Use(descriptor);
    stream.Attach(std::move(file), name);
  }
  return stream;
}

OutputStream standardOutput;
OutputStream standardError;

}  // namespace

std::size_t OutputStream::blockLimit_ = OutputStream::kBlockSize;

void SetOutputBlockSizeForTesting(std::size_t size) {
  // The block is allocated with kBlockSize bytes whatever the limit, so a larger limit would let
  // writes run past its end.
  OutputStream::blockLimit_ = size == 0 || size > OutputStream::kBlockSize ? OutputStream::kBlockSize : size;
}

OutputStream& OutputStream::StandardOutput() {
  return StandardStream(standardOutput, platform::kStandardOutput, "standard output");
}

OutputStream& OutputStream::StandardError() {
  return StandardStream(standardError, platform::kStandardError, "standard error");
}

void OutputStream::Attach(platform::OutputFile file, const char* name) {
  file_ = std::move(file);
  name_ = name;
  // A stream that is attached again starts afresh, even after a failure. Its block, if it has one,
  // is used again.
  failed_ = false;
  utf8Output_ = false;
  used_ = 0;
  lastWritten_ = 0;
}

void OutputStream::CollectInMemory(const char* name) {
  name_ = name;
  inMemory_ = true;
  failed_ = false;
  utf8Output_ = false;
  used_ = 0;
  lastWritten_ = 0;
  memorySize_ = 0;
}

const char* OutputStream::Collected(std::size_t* size) {
  if (!inMemory_) {
    *size = 0;
    return "";
  }
  if (memorySize_ == 0) {
    // Nothing went past the block: its bytes are the output, uncopied.
    *size = used_;
    return block_ != nullptr ? block_ : "";
  }
  Flush();
  *size = memorySize_;
  return memory_;
}

void OutputStream::ClearCollected() {
  used_ = 0;
  memorySize_ = 0;
  lastWritten_ = 0;
}

bool OutputStream::Deliver(const char* data, std::size_t size, bool raise) {
  if (!inMemory_) return file_.Write(data, size);
  // memorySize_ never exceeds memoryCapacity_, so this subtraction cannot wrap.
  if (size > memoryCapacity_ - memorySize_) {
    std::size_t capacity = GrownCapacity(memoryCapacity_, memorySize_ + size, kBlockSize);
    char* grown = nullptr;
    if (raise) {
      grown = static_cast<char*>(CheckedAlloc(capacity));
    } else {
      // On the way out of an error nothing may raise.
      grown = static_cast<char*>(std::malloc(capacity));
      if (grown == nullptr) return false;
    }
    if (memorySize_ > 0) std::memcpy(grown, memory_, memorySize_);
    if (raise) {
      FreeBlock(memory_);
    } else {
      std::free(memory_);
    }
    memory_ = grown;
    memoryCapacity_ = capacity;
  }
  std::memcpy(memory_ + memorySize_, data, size);
  memorySize_ += size;
  return true;
}

void OutputStream::WriteOutOfLine(const char* data, std::size_t size) {
  if (!utf8Output_) {
    Append(data, size, true);
    return;
  }
  // Runs of 7-bit bytes go in one piece; each other byte as its UTF-8 pair,
  // straight into the block while it has room. Append raises on a failure,
  // so nothing after a failed part is written.
  const char* run = data;
  const char* limit = data + size;
  for (const char* p = data; p < limit; ++p) {
    unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80) continue;
    // The run before the byte goes out first to keep the order. It is empty when two such bytes
    // follow each other.
    AppendRun(run, static_cast<std::size_t>(p - run));
    // Both bytes must fit: 0xFC becomes C3 BC. With a single byte free, Append splits the pair
    // over two blocks.
    if (block_ != nullptr && !failed_ && used_ + 2 <= blockLimit_) {
      used_ += Latin1ByteToUtf8(b, block_ + used_);
    } else {
      char encoded[2];
      Append(encoded, Latin1ByteToUtf8(b, encoded), true);
    }
    run = p + 1;
  }
  AppendRun(run, static_cast<std::size_t>(limit - run));
}

void OutputStream::AppendRun(const char* data, std::size_t size) {
  // The size is compared with the limit first, because blockLimit_ - size would wrap for a longer
  // run.
  if (block_ != nullptr && !failed_ && size <= blockLimit_ &&
      used_ <= blockLimit_ - size) {
    std::memcpy(block_ + used_, data, size);
    used_ += size;
    return;
  }
  Append(data, size, true);
}

bool OutputStream::WriteQuietly(const char* data, std::size_t size) {
  return Append(data, size, false);
}

OutputStream::~OutputStream() {
  FreeBlock(block_);
  FreeBlock(memory_);
}

bool OutputStream::Append(const char* data, std::size_t size, bool raise) {
  if (block_ == nullptr && size > 0 && !failed_) {
    // The block is taken at the first write, from the heap rather than the
    // stack, so that a run short of memory reaches its out-of-memory message.
    // On the way out of an error nothing may raise: without a block the bytes
    // are written unbuffered.
    if (raise) {
      block_ = static_cast<char*>(CheckedAlloc(kBlockSize));
    } else {
      block_ = static_cast<char*>(std::malloc(kBlockSize));
      if (block_ == nullptr) {
        // These bytes bypass the block, so the last one is recorded here for LastByte.
        lastWritten_ = data[size - 1];
        if (Deliver(data, size, false)) return true;
        failed_ = true;
        return false;
      }
    }
  }
  while (size > 0 && !failed_) {
    // A full block is written only when another byte arrives. With a limit of 3, five bytes for an
    // empty block go out as one block of three, and two stay behind.
    if (used_ >= blockLimit_ && !WriteBlock(raise)) return false;
    std::size_t n = blockLimit_ - used_;
    if (n > size) n = size;
    std::memcpy(block_ + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
  }
  return !failed_;
}

void OutputStream::PutRepeated(char c, std::size_t count) {
  char run[64];
  std::memset(run, c, sizeof run);
  while (count > 0) {
    // A count of 150 goes out as 64, 64 and 22.
    std::size_t n = count < sizeof run ? count : sizeof run;
    Write(run, n);
    count -= n;
  }
}

void OutputStream::PutUnsigned(std::uint32_t value) {
  // Room for the ten digits of 4294967295 and the zero byte.
  char digits[11];
  Write(digits, FormatUnsigned(value, digits));
}

bool OutputStream::WriteBlock(bool raise) {
  std::size_t n = used_;
  used_ = 0;
  if (n > 0) lastWritten_ = block_[n - 1];
  if (failed_) return false;
  if (n == 0 || Deliver(block_, n, raise)) return true;
  failed_ = true;
  if (raise) Fail(true, "Error writing to %s: ", name_);
  return false;
}

void OutputStream::Flush() { WriteBlock(true); }

void OutputStream::Close() {
  if (inMemory_) {
    Flush();
    return;
  }
  if (!file_.IsOpen()) return;
  Flush();
  // Flush does not raise again on a stream that failed earlier. The file is still closed then, but
  // a failure to close it is not reported as a second error.
  if (!file_.Close() && !failed_) {
    failed_ = true;
    Fail(true, "Error writing to %s: ", name_);
  }
}

void OutputStream::CloseQuietly() {
  if (inMemory_) {
    WriteBlock(false);
    return;
  }
  if (!file_.IsOpen()) return;
  // The result is dropped, and the file is closed whether or not the last block could be written.
  WriteBlock(false);
  file_.Close();
}
