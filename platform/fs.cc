/*
 * Answers questions about the running process through isatty, getpid, getrusage and getenv;
 * ru_maxrss is already in KiB on Linux, so it is returned unconverted.
 */
#include "platform/fs.h"

#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

namespace platform {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::int64_t ProcessId() { return static_cast<std::int64_t>(getpid()); }

std::int64_t PeakResidentKilobytes() {
  struct rusage usage {};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::int64_t>(usage.ru_maxrss);
}

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

}  // namespace platform
