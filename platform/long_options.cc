#include "platform/long_options.h"

#include <getopt.h>

#include <cstring>

namespace platform {

namespace {

// getopt_long reports option i of the table as kFirstValue + i, far from
// the characters of the short options.
constexpr int kFirstValue = 0x1000;

// The name of the long option in word ("--name=value" -> "--name").
std::string LongName(const char* word) {
  const char* equals = std::strchr(word, '=');
  return equals ? std::string(word, static_cast<std::size_t>(equals - word)) : std::string(word);
}

// Whether more than one option begins with the name in word.
bool IsAmbiguous(const std::string& name, const LongOption* options, std::size_t optionCount) {
  if (name.size() < 3 || name.compare(0, 2, "--") != 0) return false;
  std::size_t matches = 0;
  for (std::size_t i = 0; i < optionCount; ++i) {
    if (std::strcmp(options[i].name, name.c_str() + 2) == 0) return false;
    if (std::strncmp(options[i].name, name.c_str() + 2, name.size() - 2) == 0) ++matches;
  }
  return matches > 1;
}

}  // namespace

std::vector<CommandWord> SplitCommandLine(int count, char** words, const LongOption* options,
                                          std::size_t optionCount) {
  // getopt_long wants a program name first and a table that ends in zeros.
  std::vector<char*> argv;
  char programName[] = "zbtool";
  argv.push_back(programName);
  argv.insert(argv.end(), words, words + count);
  argv.push_back(nullptr);
  std::vector<option> table;
  for (std::size_t i = 0; i < optionCount; ++i) {
    table.push_back({options[i].name, options[i].takesValue ? required_argument : no_argument,
                     nullptr, kFirstValue + static_cast<int>(i)});
  }
  table.push_back({nullptr, 0, nullptr, 0});

  std::vector<CommandWord> result;
  // "-" first: operands come back in their place (code 1), whatever
  // POSIXLY_CORRECT says; ":" next: a missing value is told apart.
  const char kShortOptions[] = "-:h";
  int argc = static_cast<int>(argv.size() - 1);
  opterr = 0;
  optind = 0;  // a fresh scan, also after an earlier one in this process
  for (;;) {
    optopt = 0;
    int code = getopt_long(argc, argv.data(), kShortOptions, table.data(), nullptr);
    if (code == -1) break;
    CommandWord word;
    word.kind = CommandWord::kOption;
    if (code == 1) {
      word.kind = CommandWord::kOperand;
      word.value = optarg;
    } else if (code == 'h') {
      word.kind = CommandWord::kHelp;
    } else if (code >= kFirstValue) {
      word.index = static_cast<std::size_t>(code - kFirstValue);
      if (optarg != nullptr) word.value = optarg;
    } else if (optopt >= kFirstValue) {
      // A known option used wrongly: it lacks its value, or was given one it
      // does not take (the C libraries differ in which code they return).
      word.index = static_cast<std::size_t>(optopt - kFirstValue);
      const char* given = argv[static_cast<std::size_t>(optind - 1)];
      word.kind = options[word.index].takesValue || std::strchr(given, '=') == nullptr
                      ? CommandWord::kMissingValue
                      : CommandWord::kUnwantedValue;
      word.text = given;
    } else if (optopt != 0) {
      word.kind = CommandWord::kUnknown;
      word.text = std::string("-") + static_cast<char>(optopt);
    } else {
      word.text = LongName(argv[static_cast<std::size_t>(optind - 1)]);
      word.kind = IsAmbiguous(word.text, options, optionCount) ? CommandWord::kAmbiguous
                                                               : CommandWord::kUnknown;
    }
    result.push_back(word);
  }
  for (int i = optind; i < argc; ++i) {
    CommandWord word;
    word.kind = CommandWord::kOperand;
    word.value = argv[static_cast<std::size_t>(i)];
    result.push_back(word);
  }
  return result;
}

}  // namespace platform
