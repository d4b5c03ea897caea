#include "platform/process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>

namespace platform {

int RunCommand(const char* commandLine) {
  int raw = std::system(commandLine);
  if (raw == -1 || !WIFEXITED(raw)) return -1;
  return WEXITSTATUS(raw);
}

void IgnoreFileSizeLimitSignal() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace platform
