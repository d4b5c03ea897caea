#ifndef ZOEKBAAK_CLI_COMMAND_LINE_H_
#define ZOEKBAAK_CLI_COMMAND_LINE_H_

struct RunSettings;

// Fills settings from argv[1..argc-1], strictly left to right. An option starts
// with "-" or "/"; an option of digits sets the hit limit. Options that take an
// argument accept it attached (-nJansen) or as the next argument when that does
// not start with "-". The search options become settings.query through its
// setters, which read and check each value (postcodes, house numbers, number
// types, telephone numbers: see Query); the enquiry measures its texts
// against their fields before it opens anything. After the last argument the charset holds the set from -a, or for XML
// ISO-8859-1, or else the set that suits the console.
//
// Texts in settings that are not the query's (-o, -O, -I) point into argv,
// which must outlive settings. -o and -O only name their files (the last of
// each counts); nothing is opened here, RunSettings::Output() and
// Diagnostics() open them when first asked for.
//
// On a UTF-8 console (LC_CTYPE) the argument of every search option (-n, -b,
// -f, -d, -s, -w, -g, -t) is converted to ISO-8859-1 when it is well-formed
// UTF-8 (other bytes stay as they are); a character that ISO-8859-1 lacks
// raises "Het teken U+%04X in %s komt niet voor in de gids (ISO-8859-1)".
// Only the last of each search option counts, but each is converted and
// read as it comes.
//
// Raises a FatalError through Fail at the first argument it cannot accept;
// nothing is written or opened then.
void ParseCommandLine(RunSettings& settings, int argc, char** argv);

// The argument of the option at argv[index]: its text from the third character
// on when it has more than two, otherwise argv[index + 1] (and index advances)
// when that exists and does not start with "-". Otherwise raises
// "de `%c%c' optie heeft een argument nodig" with the option's first two
// characters.
char* OptionArgument(int argc, char** argv, int& index);

#endif  // ZOEKBAAK_CLI_COMMAND_LINE_H_
