/*
 * Finds the running program's path through Linux's /proc link.
 */
#include <unistd.h>

#include "platform/executable_path.h"

namespace platform {

std::size_t SystemExecutablePath(char* buffer, std::size_t size) {
  ssize_t n = readlink("/proc/self/exe", buffer, size);
  // readlink truncates silently and adds no terminator, so a full buffer counts as failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= size) return 0;
  buffer[n] = '\0';
  return static_cast<std::size_t>(n);
}

}  // namespace platform
