#ifndef ZOEKBAAK_ZBTOOL_RECORD_IO_H_
#define ZOEKBAAK_ZBTOOL_RECORD_IO_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Buffered whole-line reading and writing of the directory's files. Both own
// their stream and their buffers (from CheckedAlloc) and release them in the
// destructor; every failure raises FatalError through Fail().

// Reads a file line by line. A line is the bytes up to and including the next
// LF, or the bytes after the last LF.
class LineReader {
 public:
  // Opens path for binary reading. Raises "Unable to open %s: " when it
  // cannot be opened.
  explicit LineReader(const std::string& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, its LF (and nothing else) removed, in *line; *hadLf tells
  // whether it ended with an LF. The view stays valid until the next call.
  // False at the end of the file. Raises "Error reading from %s: " on a read
  // error.
  bool Next(std::string_view* line, bool* hadLf);

  // 1-based number and byte offset of the line last returned.
  std::uint64_t LineNumber() const { return lineNumber_; }
  std::uint64_t LineOffset() const { return lineOffset_; }
  const std::string& Path() const { return path_; }

 private:
  bool Refill();

  std::string path_;
  std::FILE* file_ = nullptr;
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

  void Write(std::string_view bytes);
  // Bytes written so far: the offset of the next byte.
  std::uint64_t Offset() const { return offset_; }
  // Flushes and closes. Raises "Error writing to %s: " on any write error.
  void Close();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  std::uint64_t offset_ = 0;
};

#endif  // ZOEKBAAK_ZBTOOL_RECORD_IO_H_
