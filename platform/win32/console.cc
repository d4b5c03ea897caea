#include "platform/console.h"

#include <windows.h>

namespace platform {

// A Windows console shows text in its own output code page; output that goes
// to a file or a pipe is not shown by the console, so it gets no conversion.
int ConsoleOutputCodePage() {
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return 0;
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 437 || codePage == 850) return static_cast<int>(codePage);
  if (codePage == CP_UTF8) return kUtf8CodePage;
  return 0;
}

bool StandardErrorIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace platform
