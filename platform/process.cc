#include "platform/process.h"

#include <sys/wait.h>

#include <cstdlib>

namespace platform {

int RunCommand(const char* commandLine) {
  int raw = std::system(commandLine);
  if (raw == -1 || !WIFEXITED(raw)) return -1;
  return WEXITSTATUS(raw);
}

}  // namespace platform
