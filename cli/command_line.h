#ifndef ZOEKBAAK_CLI_COMMAND_LINE_H_
#define ZOEKBAAK_CLI_COMMAND_LINE_H_

struct RunSettings;

// Fills settings from argv[1..argc-1], strictly left to right. An option starts
// with "-" or "/"; an option of digits sets the hit limit. Options that take an
// argument accept it attached (-nJansen) or as the next argument when that does
// not start with "-". After the last argument charset holds the set from -a,
// or for XML ISO-8859-1, or else the set that suits the console.
//
// Texts in settings point into argv (the -a argument is lower-cased in place);
// argv must outlive settings. -o and -O open their files here, into
// settings.outputFile and settings.diagnosticsFile; a repeated one closes the
// file it replaces. A name that is one of the directory's own files (beside
// the executable or in the current directory) is refused before the file is
// emptied.
//
// On a UTF-8 console (LC_CTYPE) the -n and -t arguments are converted to
// ISO-8859-1 in place when they are well-formed UTF-8 (other bytes stay as
// they are); a character that ISO-8859-1 lacks raises "Het teken U+%04X in
// %s komt niet voor in de gids (ISO-8859-1)". The -t argument then loses its
// separators (see PhoneDigits).
//
// Raises a FatalError through Fail at the first argument it cannot accept;
// nothing is written then.
void ParseCommandLine(RunSettings& settings, int argc, char** argv);

// Drops, in place, the blanks, "-", "(", ")", "/" and "." with which people
// write and the listings print a number ("(020) 624-1111" becomes
// "0206241111"); returns phone. Everything else stays, so a number with
// other characters still reaches the filter's own checks.
char* PhoneDigits(char* phone);

// The argument of the option at argv[index]: its text from the third character
// on when it has more than two, otherwise argv[index + 1] (and index advances)
// when that exists and does not start with "-". Otherwise raises
// "de `%c%c' optie heeft een argument nodig" with the option's first two
// characters.
char* OptionArgument(int argc, char** argv, int& index);

#endif  // ZOEKBAAK_CLI_COMMAND_LINE_H_
