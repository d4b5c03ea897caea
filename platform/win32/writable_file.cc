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
  descriptor_ = OpenHandleDescriptor(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                     _O_WRONLY | _O_BINARY);
  return descriptor_ >= 0;
}

bool WritableFile::Write(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  HANDLE handle = HandleOf(descriptor_);
  while (size > 0) {
    if (WriteFaultDue()) return false;
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!WriteFile(handle, p, chunk, &n, nullptr)) {
      SetErrnoFromWin32(GetLastError());
      return false;
    }
    p += n;
    size -= n;
  }
  return true;
}

bool WritableFile::Sync() {
  if (FlushFileBuffers(HandleOf(descriptor_))) return true;
  SetErrnoFromWin32(GetLastError());
  return false;
}

bool WritableFile::Close() {
  if (descriptor_ < 0) return true;
  int fd = descriptor_;
  descriptor_ = -1;
  return _close(fd) == 0;
}

}  // namespace platform
