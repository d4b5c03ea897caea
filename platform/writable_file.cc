#include "platform/writable_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/fault_injection.h"

namespace platform {

WritableFile::~WritableFile() {
  if (descriptor_ < 0) return;
  int saved = errno;  // a close on an error path must not replace the error being reported
  ::close(descriptor_);
  errno = saved;
}

bool WritableFile::Create(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  descriptor_ = fd;
  return true;
}

bool WritableFile::Write(const void* data, std::size_t size) {
  return WriteAll(descriptor_, data, size);
}

bool WritableFile::Sync() {
  while (::fsync(descriptor_) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool WritableFile::Close() {
  if (descriptor_ < 0) return true;
  int fd = descriptor_;
  descriptor_ = -1;
  // Linux releases the descriptor even when close fails, so it is not retried.
  return ::close(fd) == 0;
}

}  // namespace platform
