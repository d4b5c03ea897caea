#ifndef ZOEKBAAK_PLATFORM_WIN32_WIN32_ERROR_H_
#define ZOEKBAAK_PLATFORM_WIN32_WIN32_ERROR_H_

namespace platform {

// Sets errno from a Win32 error code (GetLastError()), so that the callers
// of the platform layer see the same errno codes as on POSIX systems: the
// file-not-found family becomes ENOENT, refusals EACCES, and so on; a code
// without an errno counterpart becomes EIO.
void SetErrnoFromWin32(unsigned long win32Code);

// The system's one-line text for a Win32 error code (FormatMessageA), without
// the line end, in [buffer, buffer + size); "Win32 error N" when the system
// has none.
void DescribeWin32Error(unsigned long win32Code, char* buffer, unsigned size);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_WIN32_WIN32_ERROR_H_
