/*
 * Wraps POSIX calls that run a command, ignore one signal and report this process's id and peak
 * memory.
 */
#include "platform/process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

int RunCommand(const char* commandLine) {
  int raw = std::system(commandLine);
  if (raw == -1 || !WIFEXITED(raw)) return -1;
  // The status is readable only after a normal exit: on Linux, exit 3 arrives as raw 768.
  return WEXITSTATUS(raw);
}

void IgnoreFileSizeLimitSignal() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

std::int64_t ProcessId() { return static_cast<std::int64_t>(getpid()); }

std::int64_t PeakResidentKilobytes() {
  struct rusage usage {};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::int64_t>(usage.ru_maxrss);
}

}  // namespace platform
