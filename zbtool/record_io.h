#ifndef ZOEKBAAK_ZBTOOL_RECORD_IO_H_
#define ZOEKBAAK_ZBTOOL_RECORD_IO_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/writable_file.h"

// Buffered whole-line reading and writing of the directory's files. Both own
// their file and their buffers (from CheckedAlloc) and release them in the
// destructor; every failure raises FatalError through Fail().

// Reads a file line by line. A line is the bytes up to and including the next
// LF, or the bytes after the last LF.
class LineReader {
 public:
  // Opens path for reading. Raises "Unable to open %s: " when it cannot be
  // opened.
  explicit LineReader(const std::string& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line in *line, its LF included when it has one (only the last
  // line of a file can lack it). The view stays valid until the next call.
  // False at the end of the file. Raises "Error reading from %s: " on a read
  // error.
  bool Next(std::string_view* line);

  // 1-based number and byte offset of the line last returned.
  std::uint64_t LineNumber() const { return lineNumber_; }
  std::uint64_t LineOffset() const { return lineOffset_; }
  const std::string& Path() const { return path_; }
  // Bytes up to the end of the line last returned (0 before the first).
  std::uint64_t BytesRead() const { return nextOffset_; }
  // The file's size in bytes, 0 when the system does not tell.
  std::uint64_t Size() const;

 private:
  bool Refill();

  std::string path_;
  platform::File file_;
  std::int64_t fileOffset_ = 0;  // of the next block
  char* block_ = nullptr;
  std::size_t blockFill_ = 0;
  std::size_t blockPos_ = 0;
  char* carry_ = nullptr;  // a line that spans blocks
  std::size_t carryCapacity_ = 0;
  std::uint64_t lineNumber_ = 0;
  std::uint64_t lineOffset_ = 0;
  std::uint64_t nextOffset_ = 0;
};

// Writes a file through a large buffer and counts the bytes written.
class FileWriter {
 public:
  // Creates (or truncates) path. Raises "Unable to create %s: " on failure.
  explicit FileWriter(const std::string& path);
  ~FileWriter();  // closes without reporting; call Close() to learn of errors
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Raises "Error writing to %s: " when the buffered data cannot be written.
  void Write(std::string_view bytes);
  // Bytes written so far: the offset of the next byte.
  std::uint64_t Offset() const { return offset_; }
  // Writes what is buffered, syncs the file to the device (unless
  // withSync is false, for scratch files that nothing publishes) and closes
  // it. Raises "Error writing to %s: " when any of that fails.
  void Close(bool withSync = true);

 private:
  void Flush();

  std::string path_;
  platform::WritableFile file_;
  char* buffer_ = nullptr;
  std::size_t bufferFill_ = 0;
  std::uint64_t offset_ = 0;
};

#endif  // ZOEKBAAK_ZBTOOL_RECORD_IO_H_
