#ifndef ZOEKBAAK_PLATFORM_INTERRUPT_H_
#define ZOEKBAAK_PLATFORM_INTERRUPT_H_

namespace platform {

// Interrupt requests (SIGINT, SIGTERM) for a long run that must clean up
// before it ends. After CatchInterrupts() such a signal no longer ends the
// process: it is only noted, and a system call it interrupts fails with
// EINTR. The run looks at InterruptSignal() at points of its own, unwinds,
// and ends with DieOfSignal() so that its parent still sees the signal.
void CatchInterrupts();

// The signal that arrived since CatchInterrupts(), or 0.
int InterruptSignal();

// Restores the signal's default action and raises it: the process ends as
// if the signal had never been caught.
[[noreturn]] void DieOfSignal(int signal);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_INTERRUPT_H_
