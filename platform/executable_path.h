#ifndef ZOEKBAAK_PLATFORM_EXECUTABLE_PATH_H_
#define ZOEKBAAK_PLATFORM_EXECUTABLE_PATH_H_

#include <cstddef>

namespace platform {

// Writes the full path of the running executable, zero-terminated, into
// [buffer, buffer + size). Returns false, leaving the buffer unspecified, when
// the path is unavailable or does not fit.
bool ExecutablePath(char* buffer, std::size_t size);

// The character that separates directories in a path.
constexpr char kPathSeparator = '/';

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_EXECUTABLE_PATH_H_
