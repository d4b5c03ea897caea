/*
 * Prepares the process, then returns ProgramEntry's exit status.
 */
#include "cli/program.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  // Must precede any write: SIGXFSZ would end the run without a message.
  platform::IgnoreFileSizeLimitSignal();
  return ProgramEntry(argc, argv);
}
