#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "platform/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fault_injection.h"

namespace platform {

OutputFile::~OutputFile() {
  if (owned_ && descriptor_ >= 0) {
    int saved = errno;  // a close must not replace the error being reported
    ::close(descriptor_);
    errno = saved;
  }
}

bool OutputFile::Open(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  descriptor_ = fd;
  owned_ = true;
  return true;
}

bool OutputFile::Truncate() {
  struct stat info;
  if (::fstat(descriptor_, &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) return true;
  return ::ftruncate(descriptor_, 0) == 0;
}

bool OutputFile::IsSameFileAs(const char* path) const {
  struct stat mine;
  struct stat other;
  int saved = errno;
  bool same = ::fstat(descriptor_, &mine) == 0 && ::stat(path, &other) == 0 &&
              mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
  errno = saved;
  return same;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  return WriteAll(descriptor_, data, size);
}

bool OutputFile::Close() {
  if (descriptor_ < 0) return true;
  int fd = descriptor_;
  bool owned = owned_;
  descriptor_ = -1;
  owned_ = false;
  if (!owned) {
    fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errno == EBADF;  // a closed descriptor had nothing to report
  }
  // Linux releases the descriptor even when close reports EINTR; never retry.
  return ::close(fd) == 0 || errno == EINTR;
}

void OpenStandardDescriptors() {
  for (int fd = kStandardInput; fd <= kStandardError; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself, as all below it are open.
    int opened = ::open("/dev/null", fd == kStandardInput ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

}  // namespace platform
