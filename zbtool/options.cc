/*
 * Splits the whole command line into classified words when constructed, then walks them one option
 * per NextOption() call. Operands met on the way are set aside, so Operand() and NoMoreOperands()
 * see the full list only after that walk has ended. Errors found while splitting wait in the word
 * list and are raised when the walk reaches them.
 */
#include "zbtool/options.h"

#include <cstdio>

#include "base/fail.h"

OptionParser::OptionParser(int argc, char** argv, const char* command, const char* usage,
                           std::initializer_list<platform::LongOption> options)
    : command_(command), usage_(usage), options_(options) {
  // Help must stay the last entry: NextOption() recognizes it by that position, not by name.
  options_.push_back({"help", false});
  words_ = platform::SplitCommandLine(argc, argv, options_.data(), options_.size());
}

bool OptionParser::NextOption() {
  using platform::CommandWord;
  while (nextWord_ < words_.size()) {
    const CommandWord& word = words_[nextWord_++];
    switch (word.kind) {
      case CommandWord::kOperand: operands_.push_back(word.value); continue;
      case CommandWord::kHelp: help_ = true; continue;
      case CommandWord::kUnknown: UsageError("unknown option", word.text);
      case CommandWord::kAmbiguous: UsageError("ambiguous option", word.text);
      case CommandWord::kMissingValue:
        UsageError("option needs a value", std::string("--") + options_[word.index].name);
      case CommandWord::kUnwantedValue: UsageError("option takes no value", word.text);
      case CommandWord::kOption:
        // Help is noted and the walk goes on, so a bad option after it still raises its usage
        // error.
        if (word.index == options_.size() - 1) {
          help_ = true;
          continue;
        }
        // The pointer stays valid because words_ is not changed after the constructor.
        current_ = &word;
        return true;
    }
  }
  current_ = nullptr;
  return false;
}

bool OptionParser::Is(const char* name) const {
  return current_ != nullptr && std::string("--") + options_[current_->index].name == name;
}

std::uint64_t OptionParser::UnsignedValue() const {
  const std::string& text = current_->value;
  std::string word = std::string("--") + options_[current_->index].name + " " + text;
  // Eighteen digits at most, leading zeros included, stay below 10^18 and so fit 64 bits without
  // an overflow check in the loop.
  if (text.empty() || text.size() > 18) UsageError("not a number", word);
  std::uint64_t value = 0;
  for (char c : text) {
    // Signs and spaces are refused too, so "-5" is not a number.
    if (c < '0' || c > '9') UsageError("not a number", word);
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

void OptionParser::Unknown() const {
  UsageError("unknown option", std::string("--") + options_[current_->index].name);
}

int OptionParser::ShowHelp() const {
  std::fputs(usage_, stdout);
  return 0;
}

std::string OptionParser::Operand(const char* name) {
  if (nextOperand_ >= operands_.size()) UsageError("missing", name);
  return operands_[nextOperand_++];
}

void OptionParser::NoMoreOperands() const {
  if (nextOperand_ < operands_.size()) UsageError("unexpected argument", operands_[nextOperand_]);
}

void OptionParser::UsageError(const char* message, const std::string& word) const {
  Fail(false, "%s %s (see \"zbtool %s --help\")", message, word.c_str(), command_);
}
