/*
 * Writes output through a descriptor the object either opened itself (owned_) or merely uses; only
 * an owned one is closed here. Opening keeps old content, so a caller can compare the file with
 * another path through IsSameFileAs() before Truncate() empties it. OpenStandardDescriptors()
 * fills gaps among the standard descriptors, so that later opens do not land on them.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/fault_injection.h"
#include "platform/win32/handle.h"
#include "platform/win32/win32_error.h"

namespace platform {

OutputFile::~OutputFile() {
  if (owned_) CloseKeepingErrno(&descriptor_);
}

bool OutputFile::Open(const char* path) {
  int fd = OpenHandleDescriptor(path, GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                _O_WRONLY | _O_BINARY);
  if (fd < 0) return false;
  descriptor_ = fd;
  owned_ = true;
  return true;
}

bool OutputFile::Truncate() {
  HANDLE handle = HandleOf(descriptor_);
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;
  LARGE_INTEGER start{};
  // SetEndOfFile cuts at the current position, so the pointer must go to 0 first.
  if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle)) return true;
  SetErrnoFromWin32(GetLastError());
  return false;
}

bool OutputFile::IsSameFileAs(const char* path) const {
  int saved = errno;
  bool same = false;
  BY_HANDLE_FILE_INFORMATION mine;
  if (GetFileInformationByHandle(HandleOf(descriptor_), &mine)) {
    // Asks for attributes only and shares everything, so that files in use can still be compared;
    // backup semantics let path be a folder.
    HANDLE other = CreateFileA(path, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION theirs;
      same = GetFileInformationByHandle(other, &theirs) &&
             mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
             mine.nFileIndexHigh == theirs.nFileIndexHigh &&
             mine.nFileIndexLow == theirs.nFileIndexLow;
      CloseHandle(other);
    }
  }
  errno = saved;
  return same;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  return WriteAll(descriptor_, data, size);
}

// Windows delays no write errors to the close; a used descriptor stays open.
bool OutputFile::Close() {
  if (descriptor_ < 0) return true;
  int fd = descriptor_;
  bool owned = owned_;
  // Cleared before the close, so that neither a second Close() nor the destructor touches the
  // number again, even when _close fails.
  descriptor_ = -1;
  owned_ = false;
  if (!owned) return true;
  if (_close(fd) == 0) return true;
  return false;
}

void OpenStandardDescriptors() {
  for (int fd = kStandardInput; fd <= kStandardError; ++fd) {
    if (_get_osfhandle(fd) != -1) {
      _setmode(fd, _O_BINARY);
      continue;
    }
    // NUL is opened for the opposite direction: the number is taken, but reading input or writing
    // output through it fails.
    int opened = _open("NUL", fd == kStandardInput ? _O_WRONLY : _O_RDONLY);
    if (opened < 0) continue;
    if (opened != fd) {
      _dup2(opened, fd);
      _close(opened);
    }
  }
}

}  // namespace platform
