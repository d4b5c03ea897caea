#ifndef ZOEKBAAK_PLATFORM_DIRECTORY_H_
#define ZOEKBAAK_PLATFORM_DIRECTORY_H_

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

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_DIRECTORY_H_
