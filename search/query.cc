#include "search/query.h"

#include <cstring>

#include "base/decimal.h"
#include "base/fail.h"
#include "base/utf8.h"
#include "platform/unicode.h"
#include "search/name_search.h"
#include "table/schemas.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

char At(std::string_view text, std::size_t at) { return at < text.size() ? text[at] : '\0'; }

// The house number whose digits start at text[at] (1 to 99999), with *rest
// set to the first byte after them; raises "Ongeldig huisnummer %s" with the
// text from at on otherwise.
std::int32_t ReadHousenumber(std::string_view text, std::size_t at, std::size_t* rest) {
  std::int64_t number = 0;
  std::size_t end = at;
  while (end < text.size() && IsDigit(text[end])) {
    if (number <= 99999) number = number * 10 + (text[end] - '0');
    ++end;
  }
  *rest = end;
  if (number <= 0 || number > 99999) {
    const std::string_view from = text.substr(at);
    Fail(false, "Ongeldig huisnummer %.*s", static_cast<int>(from.size()), from.data());
  }
  return static_cast<std::int32_t>(number);
}

// The longest start of a postcode at text[at], into code as the directory
// writes it: up to 4 digits and, after exactly 4, up to 2 letters in
// capitals, blanks before the letters left out ("1016 gv" gives "1016GV").
// Returns where the reading stopped; blanks that no letter follows are not
// read.
std::size_t ReadPostcode(std::string_view text, std::size_t at, std::string* code) {
  code->clear();
  while (code->size() < 4 && IsDigit(At(text, at))) *code += text[at++];
  if (code->size() == 4 && IsLetter(At(text, SkipBlanks(text, at)))) {
    at = SkipBlanks(text, at);
    for (int letters = 0; letters < 2 && IsLetter(At(text, at)); ++letters, ++at) {
      const char c = text[at];
      *code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  return at;
}

// text without the blanks and no-break spaces (ISO-8859-1 0xA0) around it:
// the blank a phone keyboard adds after a word finds what the word finds.
std::string_view Trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\xA0'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The characters that show as nothing (zero-width space, non-joiner and
// joiner, word joiner, byte-order mark), which copied text may carry.
constexpr std::string_view kInvisible[] = {"\xE2\x80\x8B", "\xE2\x80\x8C", "\xE2\x80\x8D",
                                           "\xE2\x81\xA0", "\xEF\xBB\xBF"};

// The well-formed UTF-8 text without the invisible characters.
std::string WithoutInvisible(std::string text) {
  for (std::string_view invisible : kInvisible) {
    for (std::size_t at = text.find(invisible); at != std::string::npos; at = text.find(invisible, at)) {
      text.erase(at, invisible.size());
    }
  }
  return text;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

[[noreturn]] void FailWithText(const char* format, std::string_view text) {
  Fail(false, format, static_cast<int>(text.size()), text.data());
}

// Raises the filter's own message when value is longer than field's width.
void CheckWidth(const FieldDef& field, const char* value) {
  if (value != nullptr) CheckFilterFits(field, value);
}

}  // namespace

void Query::SetName(std::string_view surname, std::string_view initials) {
  surname = Trimmed(surname);
  initials = Trimmed(initials);
  nameSurname_.emplace(surname);
  name_.emplace(surname);
  if (!initials.empty()) {
    *name_ += ' ';
    name_->append(initials);
  }
}

void Query::SetNamePrefix(std::string_view text) { namePrefix_.emplace(Trimmed(text)); }
void Query::SetSoundName(std::string_view text) { soundName_.emplace(Trimmed(text)); }
void Query::SetNamePattern(std::string_view text) { namePattern_.emplace(Trimmed(text)); }
void Query::SetTown(std::string_view text) { town_.emplace(Trimmed(text)); }
void Query::SetText(std::string_view text) { text_.emplace(Trimmed(text)); }

void Query::SetStreet(std::string_view text) {
  text = Trimmed(text);
  streetHousenumber_ = 0;
  streetPostfix_.reset();
  // The street before the first blank that a digit follows.
  for (std::size_t p = 0; p < text.size(); ++p) {
    if (text[p] != ' ' || !IsDigit(At(text, p + 1))) continue;
    std::size_t end = p;
    while (end > 0 && text[end - 1] == ' ') --end;
    std::size_t rest = 0;
    streetHousenumber_ = ReadHousenumber(text, p + 1, &rest);
    rest = SkipBlanks(text, rest);
    if (rest < text.size()) streetPostfix_.emplace(text.substr(rest));
    street_.emplace(text.substr(0, end));
    return;
  }
  street_.emplace(text);
}

void Query::SetPostcode(std::string_view typed) {
  // Its own rule drops the blanks around the parts; a no-break space is one.
  std::string blanks(typed);
  for (char& c : blanks) {
    if (c == '\xA0') c = ' ';
  }
  const std::string_view text = blanks;
  std::string from, to;
  std::size_t end = ReadPostcode(text, SkipBlanks(text, 0), &from);
  std::size_t next = SkipBlanks(text, end);
  const bool range = At(text, next) == '-';
  if (range) {
    end = ReadPostcode(text, SkipBlanks(text, next + 1), &to);
    next = SkipBlanks(text, end);
    if (from.empty() || to.empty() || std::strncmp(from.c_str(), to.c_str(), to.size()) > 0 ||
        At(text, next) == '-') {
      FailWithText("Ongeldig postcodebereik %.*s", text);
    }
  }
  std::int32_t housenumber = 0;
  if (next < text.size()) {
    if (text[next] == '-') FailWithText("Ongeldig postcodebereik %.*s", text);
    if (next == end) FailWithText("Ongeldige postcode %.*s", text);
    std::size_t rest = 0;
    housenumber = ReadHousenumber(text, next, &rest);
    if (SkipBlanks(text, rest) < text.size()) {
      FailWithText("Ongeldig huisnummer %.*s", text.substr(next));
    }
  }
  postcodeFrom_.emplace(from);
  if (range) {
    postcodeTo_.emplace(to);
  } else {
    postcodeTo_.reset();
  }
  postcodeHousenumber_ = housenumber;
}

void Query::SetNumberTypes(std::string_view letters) {
  letters = Trimmed(letters);
  if (letters.empty()) Fail(false, "Geen nummertype opgegeven (sfxpmgt)");
  std::string codes;
  for (char c : letters) {
    if (c == '\0' || std::strchr("sfxpmgt", c) == nullptr) {
      Fail(false, "Onbekend nummertype %c in %.*s (sfxpmgt)", c, static_cast<int>(letters.size()),
           letters.data());
    }
    // The stored codes: the letters, but for speech ("t") and tariff ("b").
    codes += c == 's' ? 't' : c == 't' ? 'b' : c;
  }
  numberTypes_.emplace(std::move(codes));
}

void Query::SetPhone(std::string_view text) {
  std::string digits = PhoneNumberDigits(text);
  // Nothing left is no number: as a filter it would match the extra lines
  // that have none.
  if (digits.empty()) FailWithText("Ongeldig telefoonnummer %.*s", text);
  phone_.emplace(std::move(digits));
}

void Query::SetSubscriberId(std::int32_t id) {
  if (id < 0) Fail(false, "Ongeldig abonneenummer %d", static_cast<int>(id));
  subscriberId_ = id;
}

void Query::ExactNameAsPrefix() {
  if (!nameSurname_) return;
  namePrefix_ = std::move(nameSurname_);
  nameSurname_.reset();
  name_.reset();
}

void Query::CheckFits() const {
  namespace sf = subscriber_field;
  CheckWidth(TownFieldAt(town_field::kTown), TownPrefix());
  CheckWidth(StreetFieldAt(street_field::kStreet), StreetPrefix());
  if (name_) {
    // Only when no reading fits does the first one hold the whole text.
    NameReadings readings(name_->c_str(), SubscriberFieldAt(sf::kSurname).maxLength,
                          SubscriberFieldAt(sf::kInitials).maxLength);
    NameSearch first;
    readings.Next(&first);
    CheckWidth(SubscriberFieldAt(sf::kSurname), first.surname);
  }
  CheckWidth(SubscriberFieldAt(sf::kSurname), NamePrefix());
  CheckWidth(SubscriberFieldAt(sf::kHousenumberPostfix), StreetHousenumberPostfix());
  CheckWidth(SubscriberFieldAt(sf::kPhone), Phone());
}

bool Query::AnyCondition() const {
  return name_ || namePrefix_ || soundName_ || namePattern_ || street_ || postcodeFrom_ ||
         town_ || numberTypes_ || text_ || phone_ || subscriberId_ != 0;
}

std::string SearchValue(std::string_view text, ValueEncoding encoding, const char* label) {
  std::string value(text);
  if (encoding == ValueEncoding::kLatin1 || IsAscii(text)) return value;
  // A letter and its combining accent as the one letter ISO-8859-1 has,
  // without the characters that show as nothing; other bytes than UTF-8
  // stay for the checks below.
  std::string composed;
  if (platform::ComposeUtf8(text, &composed)) value = WithoutInvisible(std::move(composed));
  std::size_t newSize = value.size();
  std::uint32_t codePoint = 0;
  switch (Utf8ToLatin1(value.data(), value.size(), &newSize, &codePoint)) {
    case Utf8Text::kConverted: value.resize(newSize); break;
    case Utf8Text::kBeyondLatin1:
      Fail(false, "Het teken U+%04X in %.*s komt niet voor in de gids (ISO-8859-1)",
           static_cast<unsigned>(codePoint), static_cast<int>(text.size()), text.data());
    case Utf8Text::kNotUtf8:
      if (encoding == ValueEncoding::kUtf8) {
        for (char c : value) {
          if (static_cast<unsigned char>(c) >= 0x80) {
            Fail(false, "De waarde van %s is geen geldige UTF-8", label);
          }
        }
      }
      break;
  }
  return value;
}

std::string PhoneNumberDigits(std::string_view text) {
  // The no-break space (ISO-8859-1 0xA0) is a blank too.
  auto separator = [](char c) { return c != '\0' && std::strchr(" -()/.\xA0", c) != nullptr; };
  text = Trimmed(text);
  std::size_t at = 0;
  std::string digits;
  std::size_t countryCode = 0;
  if (text.compare(at, 3, "+31") == 0) {
    countryCode = 3;
  } else if (text.compare(at, 4, "0031") == 0) {
    countryCode = 4;
  }
  if (countryCode != 0) {
    // No area code follows a country code with its 0, but people write
    // "+31 (0)20" and "+31 020" all the same.
    at += countryCode;
    while (at < text.size() && text[at] == ' ') ++at;
    if (text.compare(at, 3, "(0)") == 0) at += 3;
    while (at < text.size() && separator(text[at])) ++at;
    if (At(text, at) == '0') ++at;
    digits += '0';
  }
  for (; at < text.size(); ++at) {
    if (!separator(text[at])) digits += text[at];
  }
  // A country code alone is no number.
  return digits == "0" && countryCode != 0 ? std::string() : digits;
}

namespace query_limits {
std::size_t Surname() { return SubscriberFieldAt(subscriber_field::kSurname).maxLength; }
std::size_t Initials() { return SubscriberFieldAt(subscriber_field::kInitials).maxLength; }
std::size_t Street() {
  // "Street 99999 postfix"
  return StreetFieldAt(street_field::kStreet).maxLength + 1 + 5 + 1 +
         SubscriberFieldAt(subscriber_field::kHousenumberPostfix).maxLength;
}
std::size_t Town() { return TownFieldAt(town_field::kTown).maxLength; }
std::size_t Text() { return InfoFieldAt(info_field::kRemarks).maxLength; }
std::size_t Pattern() { return 255; }  // the expression's own buffer, less its zero byte
std::size_t Postcode() { return 20; }  // "1011 AB - 1016 GV 12345"
std::size_t Phone() { return 40; }     // 15 digits and the ways of writing them
std::size_t NumberTypes() { return 7; }
}  // namespace query_limits
