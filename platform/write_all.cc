/*
 * Writes a whole buffer to a descriptor, looping because write() may take fewer bytes than asked.
 */
#include <cerrno>

#include <unistd.h>

#include "platform/fault_injection.h"

namespace platform {

bool WriteAll(int descriptor, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (WriteFaultDue()) return false;
    ssize_t n = ::write(descriptor, p, size);
    if (n < 0) {
      // Interrupted before any byte was written: the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
