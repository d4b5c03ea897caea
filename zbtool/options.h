#ifndef ZOEKBAAK_ZBTOOL_OPTIONS_H_
#define ZOEKBAAK_ZBTOOL_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The command-line words of one subcommand: options ("--name VALUE" or
// "--name=VALUE", and --help) and operands. Usage errors raise FatalError
// with a message that points at the subcommand's --help.
class OptionParser {
 public:
  // args are the words after the subcommand named command; usage is its
  // usage text.
  OptionParser(int argc, char** argv, const char* command, const char* usage);

  // Moves to the next option; false when the next word is an operand or the
  // words are used up. --help is taken here and HelpAsked() then says so.
  bool NextOption();
  bool Is(const char* name) const { return name_ == name; }
  // The current option's value, as text or as a non-negative number.
  std::string Value();
  std::uint64_t UnsignedValue();
  std::size_t SizeValue() { return static_cast<std::size_t>(UnsignedValue()); }
  [[noreturn]] void Unknown() const;

  bool HelpAsked() const { return help_; }
  // Writes the usage text to standard output; returns 0.
  int ShowHelp() const;
  // The next operand; raises "missing NAME" when there is none.
  std::string Operand(const char* name);
  // Raises "unexpected argument" when operands are left.
  void NoMoreOperands() const;

 private:
  [[noreturn]] void UsageError(const char* message, const std::string& word) const;

  int argc_;
  char** argv_;
  const char* command_;
  const char* usage_;
  int next_ = 0;
  std::string name_;
  std::string value_;
  bool hasValue_ = false;
  bool help_ = false;
};

#endif  // ZOEKBAAK_ZBTOOL_OPTIONS_H_
