#ifndef ZOEKBAAK_CLI_COMMAND_LINE_H_
#define ZOEKBAAK_CLI_COMMAND_LINE_H_

struct RunSettings;

// Fills settings from argv[1..argc-1], strictly left to right. An option starts
// with "-" or "/"; an option of digits sets the hit limit. Options that take an
// argument accept it attached (-nJansen) or as the next argument when that does
// not start with "-". After the last argument charset holds the set from -a,
// or for XML ISO-8859-1, or else the set that suits the console.
//
// Texts in settings point into argv (the -a argument is lower-cased, the -p
// argument rewritten as its codes, in place); argv must outlive settings.
// -o and -O only name their files (the last of each counts); nothing is
// opened here, RunSettings::Output() and Diagnostics() open them when first
// asked for.
//
// On a UTF-8 console (LC_CTYPE) the argument of every search option (-n, -b,
// -f, -d, -s, -w, -g, -t) is converted to ISO-8859-1 in place when it is
// well-formed UTF-8 (other bytes stay as they are); a character that
// ISO-8859-1 lacks raises "Het teken U+%04X in %s komt niet voor in de gids
// (ISO-8859-1)". The -t argument then loses its separators (see PhoneDigits).
// With settings.argumentsAreLatin1 nothing is converted: the arguments are
// ISO-8859-1 already, and "\xC3\xA9" stays those two letters. The console
// is then not probed at all (the probe sets the process's locale, which one
// thread at a time may do): without -a the set is ASCII, as on a console
// whose character set is neither UTF-8 nor a DOS code page. So settings with
// argumentsAreLatin1 may be parsed on several threads at once.
//
// -s and -p each keep their own house number (settings.streetHousenumber,
// settings.postcodeHousenumber). A -p text is a code (up to 4 digits and,
// after exactly 4, up to 2 letters, a blank before them allowed) or two
// non-empty codes joined by one "-", then optionally blanks and a house
// number (1 to 99999); blanks around the parts are dropped. -e takes a time
// above 0; -r at least one type letter.
//
// Raises a FatalError through Fail at the first argument it cannot accept;
// nothing is written or opened then.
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
