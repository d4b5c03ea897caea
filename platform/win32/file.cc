#include "platform/file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <string>

#include "platform/executable_path.h"
#include "platform/fault_injection.h"
#include "platform/win32/handle.h"
#include "platform/win32/win32_error.h"

namespace platform {

Directory::~Directory() { Close(); }

// The folder is held by a handle; its files are found through the path the
// handle has now, so a folder renamed after it was opened is still the one
// whose files are read.
bool Directory::Open(const char* path) {
  descriptor_ = OpenHandleDescriptor(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, _O_RDONLY);
  if (descriptor_ < 0) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(HandleOf(descriptor_), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseKeepingErrno(&descriptor_);
    errno = ENOTDIR;
    return false;
  }
  return true;
}

void Directory::Close() { CloseKeepingErrno(&descriptor_); }

File::~File() { Close(); }

// A folder opens too (backup semantics) and fails at the first read, with
// EISDIR, as it does on POSIX systems.
bool File::Open(const char* path) {
  descriptor_ = OpenHandleDescriptor(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                     _O_RDONLY | _O_BINARY);
  return descriptor_ >= 0;
}

bool File::OpenIn(const Directory& directory, const char* name) {
  char folder[kPathCapacity];
  DWORD n = GetFinalPathNameByHandleA(HandleOf(directory.descriptor_), folder, sizeof folder,
                                      FILE_NAME_NORMALIZED);
  if (n == 0 || n >= sizeof folder) {
    if (n == 0) {
      SetErrnoFromWin32(GetLastError());
    } else {
      errno = ENAMETOOLONG;
    }
    return false;
  }
  char path[kPathCapacity];
  if (!JoinPath(folder, name, path, sizeof path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return Open(path);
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
  HANDLE handle = HandleOf(descriptor_);
  while (total < size) {
    if (ReadFaultDue()) return -1;
    std::uint64_t at = static_cast<std::uint64_t>(offset) + total;
    // The offset rides in the OVERLAPPED block: the read is positioned.
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    std::size_t want = size - total;
    DWORD chunk = want > 0x40000000u ? 0x40000000u : static_cast<DWORD>(want);
    DWORD n = 0;
    if (!ReadFile(handle, out + total, chunk, &n, &position)) {
      DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) break;
      BY_HANDLE_FILE_INFORMATION info;
      if (GetFileInformationByHandle(handle, &info) &&
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return -1;
      }
      SetErrnoFromWin32(code);
      return -1;
    }
    if (n == 0) break;
    total += n;
  }
  return static_cast<std::int64_t>(total);
}

std::int64_t File::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(HandleOf(descriptor_), &size)) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

}  // namespace platform
