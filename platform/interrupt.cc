#include "platform/interrupt.h"

#include <signal.h>

#include <cstdlib>

namespace platform {

namespace {

volatile sig_atomic_t caughtSignal = 0;

void NoteSignal(int signal) {
  if (caughtSignal == 0) caughtSignal = signal;
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read ends with EINTR
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int InterruptSignal() { return caughtSignal; }

void DieOfSignal(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  std::_Exit(128 + signal);  // only when the signal is blocked
}

}  // namespace platform
