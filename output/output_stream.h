#ifndef ZOEKBAAK_OUTPUT_OUTPUT_STREAM_H_
#define ZOEKBAAK_OUTPUT_OUTPUT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/output_file.h"

// A buffered stream of output bytes over one file. Values are collected in a
// block and written in one call when the block is full, at Flush() and at
// Close(). A write, flush or close that fails raises "Error writing to %s: "
// with the stream's name and the system's text; from then on the stream
// writes nothing more, so that no later flush repeats the failure.
//
// The stream converts nothing, texts arriving in the form in which they are
// to appear, except when SetUtf8Output turned on UTF-8 output.
//
// Instead of a file a stream may collect into memory (CollectInMemory): each
// full block, and the rest at Flush() and Close(), is appended to a growing
// buffer that the caller reads with Collected(). Such a stream cannot fail
// but for want of memory, which raises the out-of-memory error.
class OutputStream {
 public:
  // Bytes collected before they are written.
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // The stream of standard output ("standard output") and of standard error
  // ("standard error"), one each per process.
  static OutputStream& StandardOutput();
  static OutputStream& StandardError();

  // A stream with no file yet; writing to it is a programming error.
  OutputStream() = default;
  // Drops what was not flushed and closes the file without looking: the way
  // out of an error. The normal end calls Close().
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Gives the stream its file, named name in messages. name is not copied and
  // must outlive the stream. REQUIRES: no file yet (or Close() ran).
  void Attach(platform::OutputFile file, const char* name);
  // True once Attach gave the stream a file, or CollectInMemory its buffer.
  bool HasFile() const { return file_.IsOpen() || inMemory_; }
  const char* Name() const { return name_; }

  // Makes the stream collect into memory, named name in messages (not
  // copied; it must outlive the stream), starting empty: a full block is
  // added to a growing store instead of being written, so that the caller
  // (an answer built in memory, another thread writing a chunk's listings to
  // the file later with WriteConverted) takes the bytes from there.
  // REQUIRES: no file.
  void CollectInMemory(const char* name);
  // Everything written to a memory stream so far: *size bytes at the
  // pointer (the block itself, uncopied, while nothing went past it), valid
  // until the next write, ClearCollected or the stream's end. Empty for a
  // stream with a file.
  const char* Collected(std::size_t* size);
  // Bytes collected so far, the block's included.
  std::size_t CollectedSize() const { return memorySize_ + used_; }
  // Forgets what a memory stream collected, keeping the memory for the
  // next; it goes on collecting.
  void ClearCollected();

  // With on, every byte from 0x80 up that Write, Put and PutText get from
  // then on is taken as ISO-8859-1 and written as its two UTF-8 bytes; bytes
  // below 0x80 stay one byte. WriteQuietly never converts. Attach turns it
  // off.
  void SetUtf8Output(bool on) { utf8Output_ = on; }
  bool Utf8Output() const { return utf8Output_; }

  // Copies into the block while the bytes fit; only a full block, the first
  // write, a failed stream and UTF-8 output take the out-of-line path.
  void Write(const char* data, std::size_t size) {
    if (block_ != nullptr && !failed_ && !utf8Output_ && size <= blockLimit_ &&
        used_ <= blockLimit_ - size) {
      std::memcpy(block_ + used_, data, size);
      used_ += size;
      return;
    }
    WriteOutOfLine(data, size);
  }
  void Put(char c) { Write(&c, 1); }
  // The zero-terminated text, without its zero byte. Inline, so that a
  // literal's length is known where it is written.
  void PutText(const char* text) { Write(text, std::strlen(text)); }
  // count copies of c.
  void PutRepeated(char c, std::size_t count);
  // The value in decimal, without sign or padding.
  void PutUnsigned(std::uint32_t value);

  // The last byte of the stream's output so far (after any UTF-8 conversion),
  // or 0 when nothing was written since Attach: lets a writer tell whether
  // anything followed its own head without keeping a state of its own.
  char LastByte() const { return used_ > 0 ? block_[used_ - 1] : lastWritten_; }

  // Bytes already in this stream's output form (another stream's output,
  // converted there), appended without any conversion.
  void WriteConverted(const char* data, std::size_t size) { Append(data, size, true); }

  // Writes what is collected.
  void Flush();
  // Flush(), then closes the file (see platform::OutputFile::Close). The
  // stream has no file afterwards. Harmless without a file.
  void Close();

  // For the way out of an error, when another message is already pending:
  // Write() and Close() that never raise. WriteQuietly is false when the
  // bytes could not be written.
  bool WriteQuietly(const char* data, std::size_t size);
  // Flush() that never raises; false when the bytes could not be written.
  bool FlushQuietly() { return WriteBlock(false); }
  void CloseQuietly();

 private:
  // Appends, writing full blocks; a failure raises when raise is set, and
  // otherwise returns false.
  bool Append(const char* data, std::size_t size, bool raise);
  bool WriteBlock(bool raise);
  // Write() past the fast path: the block taken or written, UTF-8 converted.
  void WriteOutOfLine(const char* data, std::size_t size);
  // Appends bytes that need no conversion: a copy while the block has room.
  void AppendRun(const char* data, std::size_t size);

  // The bytes of a written block: to the file, or appended to the memory.
  bool Deliver(const char* data, std::size_t size, bool raise);

  platform::OutputFile file_;
  bool inMemory_ = false;
  char* memory_ = nullptr;  // CheckedAlloc block of memoryCapacity_ bytes
  std::size_t memorySize_ = 0;
  std::size_t memoryCapacity_ = 0;
  const char* name_ = "";
  bool failed_ = false;
  bool utf8Output_ = false;
  std::size_t used_ = 0;
  char lastWritten_ = 0;  // the last byte of what left the block
  // The block's size in use: kBlockSize, less under the test seam below.
  static std::size_t blockLimit_;
  friend void SetOutputBlockSizeForTesting(std::size_t size);
  char* block_ = nullptr;  // kBlockSize bytes from CheckedAlloc, taken at the first write
};

// Test seam: streams write their block once it holds size bytes (at most
// kBlockSize) instead of kBlockSize, so that a short listing takes many
// writes. 0 restores the normal size.
void SetOutputBlockSizeForTesting(std::size_t size);

#endif  // ZOEKBAAK_OUTPUT_OUTPUT_STREAM_H_
