#include "platform/process.h"

#include <cstdlib>

namespace platform {

// The command interpreter's result is the command's exit code itself.
int RunCommand(const char* commandLine) {
  int status = std::system(commandLine);
  return status < 0 ? -1 : status;
}

// Windows has no file-size limit signal: a write past a limit fails anyway.
void IgnoreFileSizeLimitSignal() {}

}  // namespace platform
