#include <cerrno>

#include "platform/fault_injection.h"
#include "platform/win32/handle.h"
#include "platform/win32/win32_error.h"

namespace platform {

// Written through the handle, not the C runtime: the bytes go out as they
// are, with no line ends converted, to files and standard streams alike.
bool WriteAll(int descriptor, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  HANDLE handle = HandleOf(descriptor);
  while (size > 0) {
    if (WriteFaultDue()) return false;
    if (handle == INVALID_HANDLE_VALUE) {
      errno = EBADF;
      return false;
    }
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

}  // namespace platform
