#ifndef ZOEKBAAK_PLATFORM_CONSOLE_H_
#define ZOEKBAAK_PLATFORM_CONSOLE_H_

namespace platform {

// The code page of UTF-8, in which a UTF-8 terminal shows and sends text.
constexpr int kUtf8CodePage = 65001;

// The code page in which the console shows text and in which its command-line
// arguments arrive: 437 or 850 when the user's character set (LC_CTYPE) is
// CP437/IBM437 or CP850/IBM850, kUtf8CodePage when it is UTF-8, otherwise 0.
// Leaves the process in the C locale, so nothing else depends on the locale.
int ConsoleOutputCodePage();

// True when standard error is a terminal (progress lines are shown then).
bool StandardErrorIsTerminal();

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_CONSOLE_H_
