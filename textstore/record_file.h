#ifndef ZOEKBAAK_TEXTSTORE_RECORD_FILE_H_
#define ZOEKBAAK_TEXTSTORE_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "textstore/block_cache.h"
#include "textstore/table_directories.h"
#include "textstore/record_layout.h"

class SortedSearchMemo;

// One open table file with its read buffer and line buffer. Reads go through
// a block buffer of its own (separators are found with memchr, a system call
// serves many lines); a seek inside the buffered block costs nothing, a seek
// elsewhere drops the block and the next read fetches a small one, growing
// again while the reading stays sequential. Those small reads go through a
// BlockCache, so the probes of repeated searches are served from memory.
// Memory is fixed: one block, the cache's blocks, plus a line buffer as long
// as the longest line read.
//
// Failures raise FatalError; messages name the file by the bare name given to
// Open. The destructor closes the file and frees the buffers.
//
// Thread-safety: one thread uses an object at a time; objects that read the
// same held file (TableFolders) may be used on several threads at once.
class RecordFile {
 public:
  // Largest block read at once, and the first read after a seek.
  static constexpr std::size_t kBlockSize = 64 * 1024;
  static constexpr std::size_t kFirstReadSize = 1024;

  RecordFile();
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens the file fileName (a bare name such as "town.txt") through folders
  // (see TableFolders), which outlive this object. False when it does not
  // open, with errno of the last attempt kept for the message.
  // REQUIRES: not open; fileName shorter than 256 bytes.
  bool Open(const TableFolders& folders, const char* fileName);
  // The same by the command line's location rule, with folders opened for
  // this file alone: beside the running executable first, then
  // SecondTableFolder().
  bool Open(const char* fileName);
  const char* Name() const { return name_; }

  // The current position, a byte offset from the start of the file.
  std::int64_t Tell() const { return blockStart_ + static_cast<std::int64_t>(position_); }
  // Moves the position; reads after the end of the file find nothing.
  void Seek(std::int64_t offset);
  // The file's size; 0 when the system does not tell. Asked of the system
  // once; the tables of a run are read as they were when it started.
  std::int64_t Size();

  // Reads up to size bytes from the position into destination; returns the
  // count, which is smaller only at the end of the file. Raises
  // "Error reading from %s: " on a read error.
  std::size_t ReadBlock(char* destination, std::size_t size);

  // Reads the next line, up to and including its first LF, into the line
  // buffer (zero-terminated; a byte 0 inside it is kept). True unless the end
  // of the file was reached: a last line without LF is put into the buffer
  // but reported as the end. The buffer starts at 16 bytes and doubles as
  // needed; a line of up to LineCapacity() - 1 bytes fits without growing.
  // Raises "Error reading from %s: " on a read error, and the out-of-memory
  // error of CheckedAlloc for a line too long for memory.
  bool ReadLine();
  const char* Line() const { return line_ != nullptr ? line_ : ""; }
  std::size_t LineLength() const { return lineLength_; }
  std::size_t LineCapacity() const { return lineCapacity_; }

  // Sequential reading in place, for the scan: *text is the position and a
  // whole line (ending in LF) starts there; [*text, *limit) holds it and
  // maybe more whole lines. The caller takes what it reads with Consume. The
  // lines that lie wholly in the block are not copied; one that straddles two
  // blocks is assembled in the line buffer as ReadLine does it. False at the
  // end of the file, with ReadLine's rules (a last line without LF is the
  // end). The bytes stay valid until the next read or seek.
  bool PeekLines(const char** text, const char** limit);
  // Moves the position past the n bytes of the line just peeked.
  // REQUIRES: n is that line's length, LF included.
  void Consume(std::size_t n) {
    if (!peekedLineBuffer_) position_ += n;
  }

  // Reads up to size bytes at offset straight into destination, past the
  // block buffer and without moving the position, for a reader that keeps
  // buffers of its own. Returns the count, smaller only at the end of the
  // file, or -1 on a read error; then ReadErrorCode() is the system's code
  // for FailRead, which may come later.
  std::int64_t ReadDirect(char* destination, std::size_t size, std::int64_t offset);
  // The same for a record at an index offset: a file that the block cache
  // holds whole (a small one) is read through it, a larger one directly, so
  // that the read copies the bytes asked for and no more. A negative offset
  // reads nothing, as in the cache.
  std::int64_t ReadRecordBytes(char* destination, std::size_t size, std::int64_t offset);
  // The whole file's Size() bytes in memory, from the block cache, for a
  // file small enough for it to hold whole; nullptr for a larger one or on a
  // read error (raising nothing). Valid until the next read of this file.
  const char* WholeFileImage() { return cache_->WholeFile(file_, Size()); }
  // The memo that the sorted searches of this held file share, kept from
  // one enquiry to the next (TableFolders::KeepBlockCaches); else nullptr.
  SortedSearchMemo* KeptMemo() const { return kept_ != nullptr ? kept_->memo : nullptr; }
  static int ReadErrorCode();
  // Raises "Error reading from %s: " with the system text of code.
  [[noreturn]] void FailRead(int code) const;

  // Writes the table's header line into the line buffer, replacing it by one
  // of exactly the header's size when it is smaller.
  void BuildHeaderLine(const RecordLayout& layout);
  // Positions the file at the first data record and returns its offset: the
  // header line's length when the file begins with the exact header line,
  // else 0. Starts from the beginning wherever the position was.
  std::int64_t SkipHeader(const RecordLayout& layout);

  // Moves to just after the first CR LF that lies wholly at or after the
  // position (at least two bytes are consumed). Raises "Unexpected EOF on %s"
  // when the file ends first.
  void SkipToRecordStart();

 private:
  // Replaces the block by the next one. False at the end of the file.
  bool FillBlock();
  // Appends n bytes to the line, doubling the buffer as needed.
  void AppendToLine(const char* bytes, std::size_t n);

  platform::File file_;
  BlockCache ownCache_;
  // Under the small reads after a seek: ownCache_, or the kept cache of the
  // held file (TableFolders::KeepBlockCaches).
  BlockCache* cache_ = &ownCache_;
  TableFolders::KeptReads* kept_ = nullptr;  // the held file's, with kept caches
  std::int64_t size_ = -1;  // Size() once asked; -1 before
  char name_[256];
  char* block_ = nullptr;
  std::int64_t blockStart_ = 0;  // file offset of block_[0]
  std::size_t blockLength_ = 0;
  std::size_t position_ = 0;  // read position inside the block
  std::size_t wholeLinesEnd_ = 0;  // just past the block's last LF; 0 without one
  bool peekedLineBuffer_ = false;  // the last PeekLines gave the line buffer
  std::size_t nextReadSize_ = kFirstReadSize;
  char* line_ = nullptr;
  std::size_t lineLength_ = 0;
  std::size_t lineCapacity_ = 0;
};

#endif  // ZOEKBAAK_TEXTSTORE_RECORD_FILE_H_
