#ifndef ZOEKBAAK_PLATFORM_PROCESS_H_
#define ZOEKBAAK_PLATFORM_PROCESS_H_

#include <cstdint>

namespace platform {

// Runs commandLine through the system's command interpreter and waits for
// it. Returns its exit status, or -1 when it could not be run or did not exit
// normally (killed by a signal).
int RunCommand(const char* commandLine);

// A write beyond the process's file-size limit (ulimit -f) fails with EFBIG,
// as a write to a full disk fails with ENOSPC, instead of ending the process
// by SIGXFSZ without a word: the caller's write-error path reports it. Call
// once at the start of the program. Nothing to do where there is no such
// signal.
void IgnoreFileSizeLimitSignal();

// The id of the running process, for names of temporary files that must not
// collide with those of another process.
std::int64_t ProcessId();

// The largest resident set the process has had so far, in KiB (0 when the
// system does not tell).
std::int64_t PeakResidentKilobytes();

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_PROCESS_H_
