#ifndef ZOEKBAAK_PLATFORM_PROCESS_H_
#define ZOEKBAAK_PLATFORM_PROCESS_H_

namespace platform {

// Runs commandLine through the system's command interpreter and waits for
// it. Returns its exit status, or -1 when it could not be run or did not exit
// normally (killed by a signal).
int RunCommand(const char* commandLine);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_PROCESS_H_
