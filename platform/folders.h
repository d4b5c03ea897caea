#ifndef ZOEKBAAK_PLATFORM_FOLDERS_H_
#define ZOEKBAAK_PLATFORM_FOLDERS_H_

#include <string>
#include <vector>

// Folder operations for tools that publish a folder as a whole. Each returns
// false on failure with errno as the system set it (for the system text of a
// fatal message), unless it says otherwise.
namespace platform {

// Creates a new folder of mode 0700 named prefix + six random characters
// (mkdtemp) and stores its path in *path.
bool MakePrivateDirectory(const std::string& prefix, std::string* path);

// The folder for temporary files: $TMPDIR when set and not empty, else /tmp.
std::string TemporaryDirectory();

// True when path names an existing folder (following symbolic links);
// *exists tells whether anything exists at path at all.
bool IsDirectory(const std::string& path, bool* exists);

// The permission bits of the folder at path, in *mode.
bool DirectoryMode(const std::string& path, unsigned* mode);
// The permission bits a new folder gets by default: 0777 less the umask.
unsigned DefaultDirectoryMode();
bool SetMode(const std::string& path, unsigned mode);

// The names in a folder, without "." and "..".
bool ListDirectory(const std::string& path, std::vector<std::string>* names);
// True when path is a folder and not a symbolic link to one.
bool IsRealDirectory(const std::string& path);

// A second name for the file at from (a hard link).
bool LinkFile(const std::string& from, const std::string& to);

// Renames from to to, replacing a file or an empty folder at to.
bool Rename(const std::string& from, const std::string& to);
// Swaps the two names in one atomic step (renameat2 with RENAME_EXCHANGE):
// each path then names what the other named. Both must exist.
bool ExchangePaths(const std::string& a, const std::string& b);
// True when the last ExchangePaths failed only because the file system does
// not offer the atomic exchange.
bool ExchangeUnsupported(int errorCode);

// Forces a folder's entries (creations, renames) to the device.
bool SyncDirectory(const std::string& path);

// Removes path and, for a folder, everything in it. Missing is no error.
// Best effort: used on the clean-up paths, where nothing can be reported.
void RemoveTree(const std::string& path);

// True when the folder at path is the root of a mounted file system ("/"
// included): its device differs from its parent's, or the system marks it
// as a mount root. Such a folder cannot be renamed. False when it is not, or
// when path cannot be examined.
bool IsMountPoint(const std::string& path);

// An advisory lock on a folder (flock), held from a successful TryLock
// until Release() or the destructor. The system drops it when the holder
// ends, however it ends (SIGKILL included), so a lock that can be taken tells
// a folder whose owner is gone from one still in use; unlike a process id,
// it cannot be mistaken for a later process's. Not for use by two threads.
class FolderLock {
 public:
  enum class Outcome {
    kLocked,        // this object holds the lock now
    kHeldElsewhere,  // another holder has it
    kUnavailable,   // the folder cannot be opened, or its file system (or
                    // the system: Windows) offers no such lock; errno kept
  };

  FolderLock() = default;
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on the folder at path without waiting. REQUIRES: not
  // holding a lock.
  Outcome TryLock(const std::string& path);
  // True when the locked folder is still the one at path: not removed, and
  // no other folder renamed into its place. False when no lock is held.
  bool IsAt(const std::string& path) const;
  // Drops the lock; harmless when none is held.
  void Release();

 private:
  int descriptor_ = -1;
};

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_FOLDERS_H_
