#ifndef ZOEKBAAK_PLATFORM_FILE_H_
#define ZOEKBAAK_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>

#include "platform/directory.h"

namespace platform {

// A file opened for reading, addressed by 64-bit byte offsets, so files beyond
// 2 GiB work. Reads are positioned (no shared file pointer), which keeps a
// seek free of system calls. A failed call leaves errno as the system set it,
// for the system text of a fatal message. The destructor closes the file.
//
// Thread-safety: after opening, ReadAt and Size may be called from several
// threads at once, also through the objects that Share the file.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path for reading. False when it cannot be opened (errno kept).
  // REQUIRES: not open.
  bool Open(const char* path);
  // Opens the file name inside directory for reading; a name with separators
  // is followed from there. False when it cannot be opened (errno kept).
  // REQUIRES: not open; directory open.
  bool OpenIn(const Directory& directory, const char* name);
  // Reads the file that held has open, through held's own descriptor,
  // without owning it: Close() and the destructor only forget it, so no
  // system call is made. REQUIRES: not open; held open and outliving the
  // use of this object.
  void Share(const File& held) {
    descriptor_ = held.descriptor_;
    owned_ = false;
  }
  // Closes the file; harmless when it is not open.
  void Close();
  bool IsOpen() const { return descriptor_ >= 0; }

  // Reads up to size bytes starting at offset into buffer. Returns the number
  // of bytes read, fewer only at the end of the file (0 at or beyond it, or
  // for a negative offset), or -1 on a read error (errno kept).
  std::int64_t ReadAt(void* buffer, std::size_t size, std::int64_t offset) const;

  // The file's size in bytes, or -1 when the system does not tell.
  std::int64_t Size() const;

 private:
  int descriptor_ = -1;
  bool owned_ = true;  // false after Share: the descriptor is held's
};

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_FILE_H_
