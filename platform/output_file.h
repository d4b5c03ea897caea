#ifndef ZOEKBAAK_PLATFORM_OUTPUT_FILE_H_
#define ZOEKBAAK_PLATFORM_OUTPUT_FILE_H_

#include <cstddef>

namespace platform {

// The descriptors of the standard streams.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// A file written through the system's write call: one the object opened and
// owns, or a standard descriptor that it only uses. A failed call returns
// false and leaves errno as the system set it, for the system text of a
// fatal message. Movable, not copyable.
class OutputFile {
 public:
  OutputFile() = default;
  // Closes an owned descriptor without looking at the result: the way out
  // of an error. The normal end calls Close().
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept
      : descriptor_(other.descriptor_), owned_(other.owned_) {
    other.descriptor_ = -1;
    other.owned_ = false;
  }
  OutputFile& operator=(OutputFile&& other) noexcept {
    if (this != &other) {
      this->~OutputFile();
      descriptor_ = other.descriptor_;
      owned_ = other.owned_;
      other.descriptor_ = -1;
      other.owned_ = false;
    }
    return *this;
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens path for writing, creating it when absent (mode 0666 less the
  // umask). An existing file keeps its bytes until Truncate(), so the caller
  // can look at what it opened first. REQUIRES: nothing open.
  bool Open(const char* path);
  // Writes through descriptor, which stays open after Close().
  // REQUIRES: nothing open.
  void Use(int descriptor) {
    descriptor_ = descriptor;
    owned_ = false;
  }
  bool IsOpen() const { return descriptor_ >= 0; }

  // Empties a regular file; other kinds of file (devices, pipes) are left
  // as they are.
  bool Truncate();
  // True when the open file and the file at path are one file (the same
  // device and inode); false when path does not exist.
  bool IsSameFileAs(const char* path) const;

  // Writes all size bytes, resuming after interruptions and partial writes.
  // Asks the fault-injection seam before each system call.
  bool Write(const void* data, std::size_t size);
  // Closes an owned descriptor, reporting what the close reports. For a used
  // descriptor, closes a duplicate of it: that reports the same delayed
  // errors and keeps the descriptor open. Harmless when nothing is open.
  bool Close();

 private:
  int descriptor_ = -1;
  bool owned_ = false;
};

// Makes sure descriptors 0, 1 and 2 are open, so that no file that the
// program opens takes the place of a standard stream. A closed one is opened
// on /dev/null, in the direction it is not used in (standard input for
// writing, the other two for reading), so that a write to a standard stream
// that was closed still fails.
void OpenStandardDescriptors();

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_OUTPUT_FILE_H_
