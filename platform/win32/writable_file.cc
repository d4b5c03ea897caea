/*
 * Creates a file and writes it through a C runtime descriptor, while Sync() goes to the Win32
 * handle beneath it and translates failures into errno.
 */
#include "platform/writable_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/fault_injection.h"
#include "platform/win32/handle.h"
#include "platform/win32/win32_error.h"

namespace platform {

WritableFile::~WritableFile() { CloseKeepingErrno(&descriptor_); }

bool WritableFile::Create(const char* path) {
  // CREATE_ALWAYS empties an existing file at once.
  descriptor_ = OpenHandleDescriptor(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                     _O_WRONLY | _O_BINARY);
  return descriptor_ >= 0;
}

bool WritableFile::Write(const void* data, std::size_t size) {
  return WriteAll(descriptor_, data, size);
}

bool WritableFile::Sync() {
  if (FlushFileBuffers(HandleOf(descriptor_))) return true;
  SetErrnoFromWin32(GetLastError());
  return false;
}

bool WritableFile::Close() {
  if (descriptor_ < 0) return true;
  int fd = descriptor_;
  // Forgotten before the close, so the destructor cannot close the number a second time.
  descriptor_ = -1;
  return _close(fd) == 0;
}

}  // namespace platform
