#ifndef ZOEKBAAK_CLI_PROGRAM_H_
#define ZOEKBAAK_CLI_PROGRAM_H_

// The program entry: parses the command line, writes the version, warranty
// and help texts when asked, otherwise runs the search. Catches the one
// FatalError, writes its text and "\n" to the diagnostics stream. Returns the
// exit status, 0 or 1.
int ProgramEntry(int argc, char** argv);

#endif  // ZOEKBAAK_CLI_PROGRAM_H_
