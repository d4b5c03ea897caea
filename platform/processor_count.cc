/*
 * Counts the processors the calling thread may run on, falling back to those online, and to 1 at
 * worst.
 */
#include <sched.h>
#include <unistd.h>

#include "platform/worker_threads.h"

namespace platform {

std::uint32_t WorkerThreads::ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::uint32_t>(n);
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::uint32_t>(n) : 1;
}

}  // namespace platform
