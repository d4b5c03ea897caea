#include "platform/executable_path.h"

#include <unistd.h>

namespace platform {

bool ExecutablePath(char* buffer, std::size_t size) {
  if (size == 0) return false;
  ssize_t n = readlink("/proc/self/exe", buffer, size);
  if (n <= 0 || static_cast<std::size_t>(n) >= size) return false;
  buffer[n] = '\0';
  return true;
}

}  // namespace platform
