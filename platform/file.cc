// 64-bit offsets also where the default off_t is 32 bits wide.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "platform/file.h"

#include "platform/fault_injection.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits wide");

File::~File() { Close(); }

bool File::Open(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  descriptor_ = fd;
  return true;
}

void File::Close() {
  if (descriptor_ < 0) return;
  int saved = errno;  // a close must not replace the error being reported
  ::close(descriptor_);
  errno = saved;
  descriptor_ = -1;
}

std::int64_t File::ReadAt(void* buffer, std::size_t size, std::int64_t offset) const {
  if (offset < 0) return 0;
  char* out = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < size) {
    if (ReadFaultDue()) return -1;
    ssize_t n = ::pread(descriptor_, out + total, size - total,
                        static_cast<off_t>(offset + static_cast<std::int64_t>(total)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(total);
}

std::int64_t File::Size() const {
  struct stat info;
  if (::fstat(descriptor_, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace platform
