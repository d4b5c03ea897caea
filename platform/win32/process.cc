#include "platform/process.h"

#include <windows.h>
#include <psapi.h>

#include <cstdlib>

namespace platform {

// The command interpreter's result is the command's exit code itself.
int RunCommand(const char* commandLine) {
  int status = std::system(commandLine);
  return status < 0 ? -1 : status;
}

// Windows has no file-size limit signal: a write past a limit fails anyway.
void IgnoreFileSizeLimitSignal() {}

std::int64_t ProcessId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

std::int64_t PeakResidentKilobytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<std::int64_t>(counters.PeakWorkingSetSize / 1024);
}

}  // namespace platform
