/*
 * Counts processors from the process's affinity mask, so mask 0x0B gives 3.
 */
#include <windows.h>

#include "platform/worker_threads.h"

namespace platform {

std::uint32_t WorkerThreads::ProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<std::uint32_t>(__builtin_popcountl(static_cast<unsigned long>(process)));
  }
  // Reached when the mask cannot be read or is zero.
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace platform
