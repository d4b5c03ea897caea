#ifndef ZOEKBAAK_PLATFORM_EXECUTABLE_PATH_H_
#define ZOEKBAAK_PLATFORM_EXECUTABLE_PATH_H_

#include <cstddef>
#include <string>

namespace platform {

// Writes the full path of the running executable, zero-terminated, into
// [buffer, buffer + size). Returns false, leaving the buffer unspecified, when
// the path is unavailable or does not fit.
bool ExecutablePath(char* buffer, std::size_t size);

// The character that separates directories in a path that the program makes.
#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// True for a character that separates directories in a path that is read:
// kPathSeparator, and '/' as well, which Windows accepts too.
constexpr bool IsPathSeparator(char c) { return c == kPathSeparator || c == '/'; }

// Room for any path the system accepts, its zero byte included.
constexpr std::size_t kPathCapacity = 4096;

// The running executable's full path as the system tells it, written with a
// zero byte into [buffer, buffer + size); returns its length, or 0 when it is
// unavailable or does not fit. One per system (system_executable_path.cc);
// ExecutablePath keeps the answer for the process.
std::size_t SystemExecutablePath(char* buffer, std::size_t size);

// Writes the path of fileName beside the running executable (the
// executable's directory, a separator, fileName) into [buffer, buffer +
// size). Returns false, leaving the buffer unspecified, when the executable's
// path is unavailable or the result does not fit. The one join of a file
// name with the executable's directory.
bool PathBesideExecutable(const char* fileName, char* buffer, std::size_t size);

// Writes directory, a separator and fileName into [buffer, buffer + size).
// False, leaving the buffer unspecified, when directory is empty or the
// result does not fit.
bool JoinPath(const char* directory, const char* fileName, char* buffer, std::size_t size);

// directory, a separator (kPathSeparator) unless directory ends in one, and
// fileName: the same join as above, for a path of any length. An empty
// directory gives fileName alone (a path relative to the current directory).
// The one join of a directory with a name inside it; every caller uses one
// of the two.
std::string JoinPath(const std::string& directory, const std::string& fileName);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_EXECUTABLE_PATH_H_
