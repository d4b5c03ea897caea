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

namespace {

int OpenRetrying(int directory, const char* path, int flags) {
  int fd;
  do {
    fd = ::openat(directory, path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void CloseKeepingErrno(int* descriptor) {
  if (*descriptor < 0) return;
  int saved = errno;  // a close must not replace the error being reported
  ::close(*descriptor);
  errno = saved;
  *descriptor = -1;
}

}  // namespace

Directory::~Directory() { Close(); }

bool Directory::Open(const char* path) {
  // O_PATH: only a handle for openat, so a folder that may be searched but
  // not listed serves as well as by its path.
  descriptor_ = OpenRetrying(AT_FDCWD, path, O_PATH | O_DIRECTORY);
  return descriptor_ >= 0;
}

void Directory::Close() { CloseKeepingErrno(&descriptor_); }

File::~File() { Close(); }

bool File::Open(const char* path) {
  descriptor_ = OpenRetrying(AT_FDCWD, path, O_RDONLY);
  return descriptor_ >= 0;
}

bool File::OpenIn(const Directory& directory, const char* name) {
  descriptor_ = OpenRetrying(directory.descriptor_, name, O_RDONLY);
  return descriptor_ >= 0;
}

void File::Close() {
  if (!owned_) {
    descriptor_ = -1;
    owned_ = true;
    return;
  }
  CloseKeepingErrno(&descriptor_);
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
