/*
 * Answers questions about the terminal, process and environment through Win32 and the C runtime,
 * keeping no state.
 */
#include "platform/fs.h"

#include <windows.h>
#include <psapi.h>

#include <cstdlib>

namespace platform {

bool StandardErrorIsTerminal() {
  DWORD mode;
  // GetConsoleMode fails for a file or pipe, so success means a console.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::int64_t ProcessId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

std::int64_t PeakResidentKilobytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  // The counter is in bytes.
  return static_cast<std::int64_t>(counters.PeakWorkingSetSize / 1024);
}

const char* EnvironmentValue(const char* name) { return std::getenv(name); }

}  // namespace platform
