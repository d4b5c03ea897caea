#ifndef ZOEKBAAK_PLATFORM_CONSOLE_H_
#define ZOEKBAAK_PLATFORM_CONSOLE_H_

namespace platform {

// The code page in which the console shows text: 437 or 850 when the user's
// character set (LC_CTYPE) is CP437/IBM437 or CP850/IBM850, otherwise 0.
// Leaves the process in the C locale, so nothing else depends on the locale.
int ConsoleOutputCodePage();

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_CONSOLE_H_
