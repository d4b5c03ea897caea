#ifndef ZOEKBAAK_PLATFORM_WIN32_HANDLE_H_
#define ZOEKBAAK_PLATFORM_WIN32_HANDLE_H_

#include <windows.h>

// The platform classes keep a C runtime descriptor (an int) on every system,
// so their headers stay the same; on Windows it wraps a Win32 handle, which
// these helpers make and look up.
namespace platform {

// CreateFileA with the given access, sharing everything (so that files and
// folders can still be renamed and replaced while open), wrapped in a
// descriptor. -1 with errno set on failure.
int OpenHandleDescriptor(const char* path, DWORD access, DWORD disposition, DWORD flags,
                         int descriptorFlags);

// The handle that a descriptor wraps (INVALID_HANDLE_VALUE when none).
HANDLE HandleOf(int descriptor);

// Closes the descriptor and its handle, keeping errno.
void CloseKeepingErrno(int* descriptor);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_WIN32_HANDLE_H_
