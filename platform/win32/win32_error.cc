/*
 * Turns Win32 error codes into the two forms the platform layer reports: an errno value for failed
 * file calls, and a line of text for loader failures. Both functions take the code as an argument,
 * so the caller must fetch GetLastError() before another system call replaces it.
 */
#include "platform/win32/win32_error.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>

namespace platform {

void SetErrnoFromWin32(unsigned long win32Code) {
  switch (win32Code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_MOD_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DIR_NOT_EMPTY:
      errno = ENOTEMPTY;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    case ERROR_INVALID_HANDLE:
      errno = EBADF;
      break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      errno = EPIPE;
      break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      errno = ENOSYS;
      break;
    case ERROR_NOT_SAME_DEVICE:
      errno = EXDEV;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      errno = EINVAL;
      break;
    // Every code not listed above ends here, so errno is set whatever the code.
    default:
      errno = EIO;
      break;
  }
}

void DescribeWin32Error(unsigned long win32Code, char* buffer, unsigned size) {
  if (size == 0) return;
  // No arguments are passed, so inserts such as %1 must stay in the text as they are.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           win32Code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, size,
                           nullptr);
  // The US English text may not be installed; language 0 lets the system choose one it has.
  if (n == 0) {
    n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       win32Code, 0, buffer, size, nullptr);
  }
  if (n == 0) {
    std::snprintf(buffer, size, "Win32 error %lu", win32Code);
    return;
  }
  // The system's texts end in a line end, often after a full stop.
  while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ' ||
                   buffer[n - 1] == '.')) {
    --n;
  }
  // n excludes the terminator, so this stays within the buffer. "Access is denied.\r\n" shrinks
  // from 19 characters to 16.
  buffer[n] = '\0';
}

}  // namespace platform
