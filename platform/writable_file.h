#ifndef ZOEKBAAK_PLATFORM_WRITABLE_FILE_H_
#define ZOEKBAAK_PLATFORM_WRITABLE_FILE_H_

#include <cstddef>

namespace platform {

// A file opened for writing from its start. Each call reports failure by its
// result and leaves errno as the system set it, for the system text of a
// fatal message. Every write goes through WriteFaultDue() first, so the
// write-failure tests can refuse any one of them. The destructor closes the
// file without reporting; call Close() to learn whether the close worked.
class WritableFile {
 public:
  WritableFile() = default;
  ~WritableFile();
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;

  // Creates path (mode 0666 less the umask), or truncates it when it exists.
  // False when that fails. REQUIRES: not open.
  bool Create(const char* path);
  bool IsOpen() const { return descriptor_ >= 0; }

  // Writes all size bytes; false on the first failed write.
  bool Write(const void* data, std::size_t size);
  // Forces the written data to the device (fsync).
  bool Sync();
  // Closes the file; false when the close reports an error. Harmless when
  // the file is not open.
  bool Close();

 private:
  int descriptor_ = -1;
};

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_WRITABLE_FILE_H_
