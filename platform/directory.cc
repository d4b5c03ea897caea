/*
 * Wraps the system's calls on directories and paths: making, listing, linking, renaming, swapping,
 * flushing and removing. Where false reports a failed call, the cause is in errno, so closing a
 * handle afterwards saves errno and puts it back. ExchangeUnsupported takes the code that a failed
 * ExchangePaths left there and tells a missing swap operation from other failures.
 */
#include "platform/directory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace platform {

bool MakePrivateDirectory(const std::string& prefix, std::string* path) {
  std::string pattern = prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  *path = pattern;
  return true;
}

std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && dir[0] != '\0' ? std::string(dir) : std::string("/tmp");
}

bool IsDirectory(const std::string& path, bool* exists) {
  struct stat info;
  // Only ENOENT and ENOTDIR show that nothing is there; after another error, such as EACCES,
  // *exists is true although the result is false.
  if (::stat(path.c_str(), &info) != 0) {
    *exists = errno != ENOENT && errno != ENOTDIR;
    return false;
  }
  *exists = true;
  return S_ISDIR(info.st_mode);
}

bool DirectoryMode(const std::string& path, unsigned* mode) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  *mode = static_cast<unsigned>(info.st_mode & 07777);
  return true;
}

unsigned DefaultDirectoryMode() {
  // umask can only be read by setting it; it is put back at once.
  mode_t mask = ::umask(022);
  ::umask(mask);
  // With a umask of 027 this gives 0750.
  return 0777u & ~static_cast<unsigned>(mask);
}

bool SetMode(const std::string& path, unsigned mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool ListDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // be 0 before each call.
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
    errno = 0;
  }
  int error = errno;
  ::closedir(dir);
  errno = error;
  return error == 0;
}

// Unlike IsDirectory, does not follow a symbolic link: a link to a directory gives false.
bool IsRealDirectory(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool LinkFile(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str()) == 0;
}

bool Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool ExchangePaths(const std::string& a, const std::string& b) {
  return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool ExchangeUnsupported(int errorCode) {
  return errorCode == ENOSYS || errorCode == EINVAL || errorCode == EOPNOTSUPP;
}

bool SyncDirectory(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Flushes the directory's entries, so that a finished rename or link in it survives a crash.
  bool synced = ::fsync(fd) == 0;
  int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

void RemoveTree(const std::string& path) {
  int saved = errno;  // clean-up must not replace the error being reported
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  errno = saved;
}

}  // namespace platform
