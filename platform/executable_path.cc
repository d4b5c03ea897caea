#include "platform/executable_path.h"

#include <cstring>

namespace platform {
namespace {

// The executable's path, read once: every table and index file opened in a
// run asks for it, and it cannot change while the process runs.
struct KnownPath {
  char text[kPathCapacity];
  std::size_t length;  // 0: unavailable
};

const KnownPath& ReadExecutablePath() {
  static const KnownPath known = [] {
    KnownPath path{};
    path.length = SystemExecutablePath(path.text, sizeof path.text);
    return path;
  }();
  return known;
}

// directory (its first directoryLength bytes), a separator unless it ends in
// one, and fileName.
bool Join(const char* directory, std::size_t directoryLength, const char* fileName, char* buffer,
          std::size_t size) {
  if (directoryLength == 0) return false;
  bool separator = !IsPathSeparator(directory[directoryLength - 1]);
  std::size_t nameLength = std::strlen(fileName);
  if (directoryLength + (separator ? 1 : 0) + nameLength >= size) return false;
  std::memcpy(buffer, directory, directoryLength);
  std::size_t n = directoryLength;
  if (separator) buffer[n++] = kPathSeparator;
  std::memcpy(buffer + n, fileName, nameLength + 1);
  return true;
}

}  // namespace

bool ExecutablePath(char* buffer, std::size_t size) {
  const KnownPath& known = ReadExecutablePath();
  if (known.length == 0 || known.length >= size) return false;
  std::memcpy(buffer, known.text, known.length + 1);
  return true;
}

bool PathBesideExecutable(const char* fileName, char* buffer, std::size_t size) {
  const KnownPath& known = ReadExecutablePath();
  if (known.length == 0) return false;
  std::size_t end = known.length;
  while (end > 0 && !IsPathSeparator(known.text[end - 1])) --end;
  if (end == 0) return false;
  return Join(known.text, end, fileName, buffer, size);
}

bool JoinPath(const char* directory, const char* fileName, char* buffer, std::size_t size) {
  return Join(directory, std::strlen(directory), fileName, buffer, size);
}

std::string JoinPath(const std::string& directory, const std::string& fileName) {
  if (directory.empty()) return fileName;
  std::string path = directory;
  if (!IsPathSeparator(path.back())) path += kPathSeparator;
  return path + fileName;
}

}  // namespace platform
