#ifndef ZOEKBAAK_PLATFORM_FS_H_
#define ZOEKBAAK_PLATFORM_FS_H_

#include <cstdint>

namespace platform {

// True when standard error is a terminal (progress lines are shown then).
bool StandardErrorIsTerminal();

// The id of the running process, for names of temporary files that must not
// collide with those of another process.
std::int64_t ProcessId();

// The largest resident set the process has had so far, in KiB (0 when the
// system does not tell).
std::int64_t PeakResidentKilobytes();

// The value of the environment variable name, or nullptr when it is not set.
const char* EnvironmentValue(const char* name);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_FS_H_
