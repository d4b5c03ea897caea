#include "zbtool/options.h"

#include <cstdio>
#include <cstring>

#include "base/fail.h"

OptionParser::OptionParser(int argc, char** argv, const char* command, const char* usage)
    : argc_(argc), argv_(argv), command_(command), usage_(usage) {}

bool OptionParser::NextOption() {
  while (next_ < argc_) {
    const char* word = argv_[next_];
    if (std::strncmp(word, "--", 2) != 0 || word[2] == '\0') {
      if (std::strcmp(word, "--") == 0) ++next_;
      return false;
    }
    ++next_;
    const char* equals = std::strchr(word, '=');
    hasValue_ = equals != nullptr;
    name_ = hasValue_ ? std::string(word, static_cast<std::size_t>(equals - word)) : word;
    value_ = hasValue_ ? equals + 1 : "";
    if (name_ == "--help") {
      help_ = true;
      continue;
    }
    return true;
  }
  return false;
}

std::string OptionParser::Value() {
  if (!hasValue_) {
    if (next_ >= argc_) UsageError("option needs a value", name_);
    value_ = argv_[next_++];
    hasValue_ = true;
  }
  return value_;
}

std::uint64_t OptionParser::UnsignedValue() {
  std::string text = Value();
  if (text.empty() || text.size() > 18) UsageError("not a number", name_ + " " + text);
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') UsageError("not a number", name_ + " " + text);
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

void OptionParser::Unknown() const { UsageError("unknown option", name_); }

int OptionParser::ShowHelp() const {
  std::fputs(usage_, stdout);
  return 0;
}

std::string OptionParser::Operand(const char* name) {
  if (next_ >= argc_) UsageError("missing", name);
  return argv_[next_++];
}

void OptionParser::NoMoreOperands() const {
  if (next_ < argc_) UsageError("unexpected argument", argv_[next_]);
}

void OptionParser::UsageError(const char* message, const std::string& word) const {
  Fail(false, "%s %s (see \"zbtool %s --help\")", message, word.c_str(), command_);
}
