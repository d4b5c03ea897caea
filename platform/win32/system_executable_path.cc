#include <windows.h>

#include "platform/executable_path.h"

namespace platform {

std::size_t SystemExecutablePath(char* buffer, std::size_t size) {
  DWORD n = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
  // n == size: the path was cut to fit.
  if (n == 0 || n >= size) return 0;
  return n;
}

}  // namespace platform
