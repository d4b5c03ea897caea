#ifndef ZOEKBAAK_PLATFORM_LONG_OPTIONS_H_
#define ZOEKBAAK_PLATFORM_LONG_OPTIONS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// One long option a command accepts: "--name", with a value ("--name VALUE"
// or "--name=VALUE") when takesValue.
struct LongOption {
  const char* name;
  bool takesValue;
};

// One word (or option with its value) of a command line, in the order given.
struct CommandWord {
  enum Kind {
    kOption,         // options[index], value holds its value (if it takes one)
    kHelp,           // -h
    kOperand,        // value holds the operand
    kUnknown,        // text holds the word as given (up to any "=")
    kAmbiguous,      // text: an abbreviation that more than one option begins with
    kMissingValue,   // options[index] was the last word and needs a value
    kUnwantedValue,  // options[index] takes no value but was given "=VALUE"
  };
  Kind kind = kOperand;
  std::size_t index = 0;
  std::string value;
  std::string text;
};

// Splits words[0..count) GNU style with the C library's getopt_long: options
// before, between or after operands, "--" ends the options, a long option
// may be abbreviated to any prefix that only it begins with, and the only
// short option is -h. Nothing is written to standard error: every problem
// comes back as a word of its kind, in its place. The words themselves are
// not reordered or changed.
std::vector<CommandWord> SplitCommandLine(int count, char** words, const LongOption* options,
                                          std::size_t optionCount);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_LONG_OPTIONS_H_
