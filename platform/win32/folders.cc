#include "platform/folders.h"

#include <windows.h>

#include <direct.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/win32/win32_error.h"

namespace platform {

bool MakePrivateDirectory(const std::string& prefix, std::string* path) {
  // As mkdtemp: random names until one is new. A folder made here is
  // private through the user's own profile rights.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device source;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix;
    for (int i = 0; i < 6; ++i) candidate += kLetters[source() % (sizeof kLetters - 1)];
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      *path = candidate;
      return true;
    }
    DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) {
      SetErrnoFromWin32(code);
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && dir[0] != '\0') return std::string(dir);
  char buffer[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buffer, buffer);
  if (n == 0 || n >= sizeof buffer) return std::string(".");
  // GetTempPath ends the folder with a separator; the other callers' folders
  // do not.
  if (n > 1 && (buffer[n - 1] == '\\' || buffer[n - 1] == '/')) --n;
  return std::string(buffer, n);
}

bool IsDirectory(const std::string& path, bool* exists) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    SetErrnoFromWin32(code);
    *exists = errno != ENOENT;
    return false;
  }
  *exists = true;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DirectoryMode(const std::string& path, unsigned* mode) {
  struct _stat64 info;
  if (_stat64(path.c_str(), &info) != 0) return false;
  *mode = static_cast<unsigned>(info.st_mode & 0777);
  return true;
}

unsigned DefaultDirectoryMode() {
  int mask = _umask(0);
  _umask(mask);
  return 0777u & ~static_cast<unsigned>(mask);
}

// Windows keeps only the write bit: a folder is read-only or not.
bool SetMode(const std::string& path, unsigned mode) {
  return _chmod(path.c_str(), static_cast<int>(mode & (_S_IREAD | _S_IWRITE)) | _S_IREAD) == 0;
}

bool ListDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    SetErrnoFromWin32(GetLastError());
    return false;
  }
  do {
    std::string name = entry.cFileName;
    if (name != "." && name != "..") names->push_back(name);
  } while (FindNextFileA(search, &entry));
  DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    SetErrnoFromWin32(code);
    return false;
  }
  return true;
}

bool IsRealDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool LinkFile(const std::string& from, const std::string& to) {
  if (CreateHardLinkA(to.c_str(), from.c_str(), nullptr)) return true;
  SetErrnoFromWin32(GetLastError());
  return false;
}

bool Rename(const std::string& from, const std::string& to) {
  // MoveFileEx replaces a file but not a folder; an empty folder in the way
  // goes first.
  DWORD attributes = GetFileAttributesA(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      !RemoveDirectoryA(to.c_str())) {
    SetErrnoFromWin32(GetLastError());
    return false;
  }
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  SetErrnoFromWin32(GetLastError());
  return false;
}

// Windows has no atomic exchange of two names.
bool ExchangePaths(const std::string&, const std::string&) {
  errno = ENOSYS;
  return false;
}

bool ExchangeUnsupported(int errorCode) { return errorCode == ENOSYS; }

// A folder's entries are not synced apart from its files on Windows; the
// file system's journal keeps them.
bool SyncDirectory(const std::string&) { return true; }

void RemoveTree(const std::string& path) {
  int saved = errno;  // clean-up must not replace the error being reported
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  errno = saved;
}

bool IsMountPoint(const std::string& path) {
  // A volume root or a folder a volume is mounted on is its own volume path.
  char full[MAX_PATH + 1];
  char volume[MAX_PATH + 1];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full || !GetVolumePathNameA(full, volume, sizeof volume)) return false;
  std::string a = full;
  std::string b = volume;
  while (!a.empty() && (a.back() == '\\' || a.back() == '/')) a.pop_back();
  while (!b.empty() && (b.back() == '\\' || b.back() == '/')) b.pop_back();
  return _stricmp(a.c_str(), b.c_str()) == 0;
}

// Windows has no advisory lock on a folder that leaves it free to be renamed:
// no folder is ever found free, so none is taken for a dead owner's.
FolderLock::Outcome FolderLock::TryLock(const std::string&) {
  errno = ENOSYS;
  return Outcome::kUnavailable;
}

bool FolderLock::IsAt(const std::string&) const { return false; }

void FolderLock::Release() {}

}  // namespace platform
