#include "platform/executable_path.h"

#include <climits>
#include <cstring>

#include <unistd.h>

namespace platform {
namespace {

// The executable's path, read once: every table and index file opened in a
// run asks for it, and it cannot change while the process runs.
struct KnownPath {
  char text[PATH_MAX + 1];
  std::size_t length;  // 0: unavailable
};

const KnownPath& ReadExecutablePath() {
  static const KnownPath known = [] {
    KnownPath path{};
    ssize_t n = readlink("/proc/self/exe", path.text, sizeof path.text);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof path.text) {
      path.text[n] = '\0';
      path.length = static_cast<std::size_t>(n);
    }
    return path;
  }();
  return known;
}

}  // namespace

bool ExecutablePath(char* buffer, std::size_t size) {
  const KnownPath& known = ReadExecutablePath();
  if (known.length == 0 || known.length >= size) return false;
  std::memcpy(buffer, known.text, known.length + 1);
  return true;
}

namespace {

// directory (its first directoryLength bytes), a separator unless it ends in
// one, and fileName.
bool Join(const char* directory, std::size_t directoryLength, const char* fileName, char* buffer,
          std::size_t size) {
  if (directoryLength == 0) return false;
  bool separator = directory[directoryLength - 1] != kPathSeparator;
  std::size_t nameLength = std::strlen(fileName);
  if (directoryLength + (separator ? 1 : 0) + nameLength >= size) return false;
  std::memcpy(buffer, directory, directoryLength);
  std::size_t n = directoryLength;
  if (separator) buffer[n++] = kPathSeparator;
  std::memcpy(buffer + n, fileName, nameLength + 1);
  return true;
}

}  // namespace

bool PathBesideExecutable(const char* fileName, char* buffer, std::size_t size) {
  const KnownPath& known = ReadExecutablePath();
  if (known.length == 0) return false;
  const char* slash = std::strrchr(known.text, kPathSeparator);
  if (slash == nullptr) return false;
  return Join(known.text, static_cast<std::size_t>(slash - known.text) + 1, fileName, buffer,
              size);
}

bool JoinPath(const char* directory, const char* fileName, char* buffer, std::size_t size) {
  return Join(directory, std::strlen(directory), fileName, buffer, size);
}

}  // namespace platform
