/*
 * Wraps POSIX calls that make, list, swap, flush and remove folders by path. Where a close or a
 * removal follows the call whose result matters, errno is saved first and put back, so the caller
 * reads the cause and not a side effect. The path functions keep nothing between calls; only
 * FolderLock holds state, a descriptor that TryLock sets, IsAt compares with a path and Release
 * closes. After a failed ExchangePaths, errno must reach ExchangeUnsupported before another call
 * changes it.
 */
#include "platform/folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
// For C library headers without the flag; the kernel's renameat2 takes the value 2.
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace platform {

bool MakePrivateDirectory(const std::string& prefix, std::string* path) {
  // mkdtemp overwrites the six X's in place, so it needs a writable string; *path changes only on
  // success.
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
  // Only ENOENT and ENOTDIR count as nothing there; after another failure, such as EACCES, *exists
  // is true. A dangling symbolic link counts as absent, as stat follows it.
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
  // A umask of 027 gives 0750.
  return 0777u & ~static_cast<unsigned>(mask);
}

bool SetMode(const std::string& path, unsigned mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool ListDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before each call. After an error, names keeps the entries read so far.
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
  // ENOSYS comes from a kernel without renameat2, EINVAL from a file system that rejects the flag.
  return errorCode == ENOSYS || errorCode == EINVAL || errorCode == EOPNOTSUPP;
}

bool SyncDirectory(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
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

bool IsMountPoint(const std::string& path) {
  struct stat info;
  struct stat parent;
  if (::stat(path.c_str(), &info) != 0 || ::stat((path + "/..").c_str(), &parent) != 0) {
    return false;
  }
  // "/" is its own parent; another file system's root has another device.
  if (info.st_dev != parent.st_dev || info.st_ino == parent.st_ino) return true;
#ifdef STATX_ATTR_MOUNT_ROOT
  // A bind mount of a folder of the same file system keeps the device; the
  // system still marks its root.
  struct statx extended;
  // The attribute bit means something only when the mask bit says that the system reports it.
  if (::statx(AT_FDCWD, path.c_str(), 0, 0, &extended) == 0 &&
      (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return true;
  }
#endif
  return false;
}

FolderLock::Outcome FolderLock::TryLock(const std::string& path) {
  int fd;
  do {
    // The lock belongs to this opening of the folder, so another FolderLock in the same process is
    // refused too. O_CLOEXEC keeps a program started by exec from holding on to it.
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Outcome::kUnavailable;
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return error == EWOULDBLOCK ? Outcome::kHeldElsewhere : Outcome::kUnavailable;
  }
  descriptor_ = fd;
  return Outcome::kLocked;
}

bool FolderLock::IsAt(const std::string& path) const {
  struct stat held;
  struct stat named;
  // The device is compared too, since inode numbers repeat across file systems. With lstat, a
  // symbolic link at path does not match, even when it leads to the locked folder.
  return descriptor_ >= 0 && ::fstat(descriptor_, &held) == 0 &&
         ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

void FolderLock::Release() {
  if (descriptor_ < 0) return;
  int saved = errno;
  ::close(descriptor_);  // closing the last descriptor drops the lock
  descriptor_ = -1;
  errno = saved;
}

}  // namespace platform
