#ifndef ZOEKBAAK_CLI_PROGRAM_H_
#define ZOEKBAAK_CLI_PROGRAM_H_

// The program entry: parses the command line, writes the version, warranty
// and help texts when asked, otherwise runs the search. Catches the one
// FatalError, writes its text and "\n" to the diagnostics stream. Returns the
// exit status: 0, 1 after an error, or kExitCutShort when -e stopped the
// search before its end.
int ProgramEntry(int argc, char** argv);

// The exit status of a search that -e cut short (its listings are written).
constexpr int kExitCutShort = 2;

#endif  // ZOEKBAAK_CLI_PROGRAM_H_
