/*
 * Ties Win32 handles to C runtime descriptors: opening makes the pair, looking up only borrows the
 * handle, and closing the descriptor closes the handle with it.
 */
#include "platform/win32/handle.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>

#include "platform/win32/win32_error.h"

namespace platform {

int OpenHandleDescriptor(const char* path, DWORD access, DWORD disposition, DWORD flags,
                         int descriptorFlags) {
  HANDLE handle = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromWin32(GetLastError());
    return -1;
  }
  int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), descriptorFlags);
  if (descriptor < 0) {
    int error = errno;
    // No descriptor took over the handle, so it must be closed here or it would leak.
    CloseHandle(handle);
    errno = error != 0 ? error : EMFILE;
  }
  return descriptor;
}

HANDLE HandleOf(int descriptor) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

void CloseKeepingErrno(int* descriptor) {
  // A closed descriptor is set to -1, so a second call returns here.
  if (*descriptor < 0) return;
  int saved = errno;  // a close must not replace the error being reported
  _close(*descriptor);
  errno = saved;
  *descriptor = -1;
}

}  // namespace platform
