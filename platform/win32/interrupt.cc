#include "platform/interrupt.h"

#include <windows.h>

#include <csignal>

namespace platform {

namespace {

// The exit code of a console program ended by Ctrl-C.
constexpr UINT kControlCExit = 0xC000013A;

volatile LONG caughtSignal = 0;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI NoteControlEvent(DWORD event) {
  int signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
  InterlockedCompareExchange(&caughtSignal, signal, 0);
  return TRUE;
}

}  // namespace

// Ctrl-C is noted as SIGINT; Ctrl-Break and the console's closing as SIGTERM.
// Windows interrupts no blocked call, so the run sees the note at its next look.
void CatchInterrupts() { SetConsoleCtrlHandler(NoteControlEvent, TRUE); }

int InterruptSignal() { return static_cast<int>(caughtSignal); }

void DieOfSignal(int) {
  SetConsoleCtrlHandler(NoteControlEvent, FALSE);
  ExitProcess(kControlCExit);
}

}  // namespace platform
