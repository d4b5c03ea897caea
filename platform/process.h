#ifndef ZOEKBAAK_PLATFORM_PROCESS_H_
#define ZOEKBAAK_PLATFORM_PROCESS_H_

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

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_PROCESS_H_
