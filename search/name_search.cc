#include "search/name_search.h"

#include <cstring>

#include "base/latin1_case.h"

namespace {

// The initials of text in the form NameReadings describes into out; false
// when text is not one to a few initials, or they do not fit out.
bool ReadInitials(const char* text, char (&out)[64]) {
  std::size_t n = 0;
  std::size_t tokenLength = 0;
  for (const char* p = text;; ++p) {
    bool separator = *p == ' ' || *p == '.' || *p == '\0';
    if (separator) {
      if (tokenLength > 0) out[n++] = '.';
      tokenLength = 0;
      if (*p == '\0') break;
      continue;
    }
    if (!HasOtherCase(static_cast<unsigned char>(*p)) || ++tokenLength > 3) return false;
    if (n + 2 >= sizeof out) return false;
    out[n++] = *p;
  }
  out[n] = '\0';
  return n > 0;
}

}  // namespace

NameReadings::NameReadings(const char* text, std::size_t surnameLength,
                           std::size_t initialsLength)
    : text_(text),
      surnameLength_(surnameLength),
      initialsLength_(initialsLength),
      nextBlank_(text != nullptr ? std::strlen(text) : 0) {}

bool NameReadings::ReadAt(std::size_t blank, NameSearch* name) const {
  // A surname that ends in a blank is the same split as the blank before it,
  // with a blank more that no stored surname ends in.
  if (blank == 0 || blank > surnameLength_ || blank >= sizeof name->surnamePart ||
      text_[blank - 1] == ' ') {
    return false;
  }
  if (!ReadInitials(text_ + blank + 1, name->initialsPart)) return false;
  std::size_t initialsLength = std::strlen(name->initialsPart);
  // Initials that fill the whole field have no room for their final dot,
  // and the stored ones begin with what is left.
  if (initialsLength == initialsLength_ + 1) name->initialsPart[--initialsLength] = '\0';
  if (initialsLength > initialsLength_) return false;
  std::memcpy(name->surnamePart, text_, blank);
  name->surnamePart[blank] = '\0';
  name->surname = name->surnamePart;
  name->initials = name->initialsPart;
  return true;
}

bool NameReadings::Next(NameSearch* name) {
  if (!wholeGiven_) {
    wholeGiven_ = true;
    if (text_ == nullptr || std::strlen(text_) <= surnameLength_) {
      anyGiven_ = true;
      name->surname = text_;
      name->initials = nullptr;
      return true;
    }
  }
  if (text_ == nullptr) return false;
  while (nextBlank_ > 0) {
    std::size_t blank = --nextBlank_;
    if (text_[blank] == ' ' && ReadAt(blank, name)) {
      anyGiven_ = true;
      return true;
    }
  }
  if (anyGiven_) return false;
  // Too long in every reading: the whole text, for the filter to refuse.
  anyGiven_ = true;
  name->surname = text_;
  name->initials = nullptr;
  return true;
}

void ReadPatternArgument(const char* text, char (&pattern)[256], NameSearch* name) {
  const char* blank = std::strchr(text, ' ');
  std::size_t length = blank != nullptr ? static_cast<std::size_t>(blank - text) : std::strlen(text);
  if (length >= sizeof pattern) length = sizeof pattern - 1;
  std::memcpy(pattern, text, length);
  pattern[length] = '\0';
  if (blank == nullptr) return;
  const char* rest = blank + 1;
  while (*rest == ' ') ++rest;
  if (*rest == '\0') return;
  if (!ReadInitials(rest, name->initialsPart)) {
    // A byte no initials start with; the field holds no control bytes.
    name->initialsPart[0] = '\x01';
    name->initialsPart[1] = '\0';
  }
  name->initials = name->initialsPart;
}
