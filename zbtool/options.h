#ifndef ZOEKBAAK_ZBTOOL_OPTIONS_H_
#define ZOEKBAAK_ZBTOOL_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/long_options.h"

// The command-line words of one subcommand, GNU style: its long options
// ("--name VALUE" or "--name=VALUE", any unambiguous abbreviation), --help
// and -h, before, between or after the operands, and "--" to end the
// options. Usage errors raise FatalError with a message that points at the
// subcommand's --help.
class OptionParser {
 public:
  // args are the words after the subcommand named command; usage is its
  // usage text and options the long options it takes (--help is added).
  OptionParser(int argc, char** argv, const char* command, const char* usage,
               std::initializer_list<platform::LongOption> options);

  // Moves to the next option, in the order given; false when they are used
  // up. --help and -h are taken here and HelpAsked() then says so. An
  // unknown or ambiguous option, or one without the value it needs or with
  // one it does not take, raises its usage error when it is reached.
  bool NextOption();
  // Whether the current option is name ("--sort-memory").
  bool Is(const char* name) const;
  // The current option's value, as text or as a non-negative number.
  std::string Value() const { return current_->value; }
  std::uint64_t UnsignedValue() const;
  std::size_t SizeValue() const { return static_cast<std::size_t>(UnsignedValue()); }
  [[noreturn]] void Unknown() const;

  bool HelpAsked() const { return help_; }
  // Writes the usage text to standard output; returns 0.
  int ShowHelp() const;
  // The next operand; raises "missing NAME" when there is none.
  // REQUIRES: NextOption() has returned false.
  std::string Operand(const char* name);
  // Raises "unexpected argument" when operands are left.
  void NoMoreOperands() const;

 private:
  [[noreturn]] void UsageError(const char* message, const std::string& word) const;

  const char* command_;
  const char* usage_;
  std::vector<platform::LongOption> options_;
  std::vector<platform::CommandWord> words_;
  std::size_t nextWord_ = 0;
  const platform::CommandWord* current_ = nullptr;
  std::vector<std::string> operands_;
  std::size_t nextOperand_ = 0;
  bool help_ = false;
};

#endif  // ZOEKBAAK_ZBTOOL_OPTIONS_H_
