#ifndef ZOEKBAAK_SEARCH_QUERY_H_
#define ZOEKBAAK_SEARCH_QUERY_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What one enquiry looks for, in the directory's terms: every text is
// ISO-8859-1 as the tables hold it, every value read by the rules below. A
// front (the command line's letters, a web request's parameters) turns its
// own syntax into a Query through the setters, which raise a FatalError for
// a value that cannot be searched; CheckFits() then refuses a text longer
// than the field it is compared with. Both happen before the enquiry opens
// or writes anything, so a refused query leaves no output behind.
//
// Each condition given must hold for a listing; a condition not given
// (nullptr from its getter, 0 for a house number) lets every subscriber
// through. A setter replaces what an earlier call of it set.
//
// A Query is a value: copy it, change one field, run it again (the page's
// retry of an exact name as the start of a name).
class Query {
 public:
  // The surname compared whole, case included. With initials apart (a web
  // form's own box) the text is the surname alone; without, a text that
  // finds nothing whole and holds a blank is also read as a surname followed
  // by initials (see NameReadings).
  void SetName(std::string_view surname, std::string_view initials = {});
  // The surname begins with the text, case aside.
  void SetNamePrefix(std::string_view text);
  // The surname sounds like the text (the Dutch sound key).
  void SetSoundName(std::string_view text);
  // A regular expression that must occur in the surname, then optionally a
  // blank and initials (see ReadPatternArgument).
  void SetNamePattern(std::string_view text);
  // The shown street begins with the text, case aside; a blank followed by
  // a digit starts a house number (1 to 99999) and after it the start of its
  // postfix, blanks around them dropped: "Rozengracht 15 a". Raises
  // "Ongeldig huisnummer %s" for a number out of range.
  void SetStreet(std::string_view text);
  // A postcode text: a code (up to 4 digits and, after exactly 4, up to 2
  // letters, a blank before them allowed) or two non-empty codes joined by
  // one "-", then optionally blanks and a house number (1 to 99999); blanks
  // around the parts are dropped. Raises "Ongeldig postcodebereik %s",
  // "Ongeldig huisnummer %s" or "Ongeldige postcode %s".
  void SetPostcode(std::string_view text);
  // The shown town begins with the text, case aside.
  void SetTown(std::string_view text);
  // Number-type letters (s speech, f fax, x telex, p personal, m mobile,
  // g free, t tariff). Raises "Geen nummertype opgegeven (sfxpmgt)" for
  // none and "Onbekend nummertype %c in %s (sfxpmgt)" for another letter.
  void SetNumberTypes(std::string_view letters);
  // The text occurs, case aside, in the name or a remark.
  void SetText(std::string_view text);
  // A telephone number as people write it (see PhoneNumberDigits). Raises
  // "Ongeldig telefoonnummer %s" for a text that holds no number at all.
  void SetPhone(std::string_view text);
  // Also list each subscriber's extra numbers and remarks.
  void SetExtraLines(bool on) { extraLines_ = on; }
  // Only the subscriber with this key (a listing's subscriberId); 0: any.
  // Raises "Ongeldig abonneenummer %d" for a key below 0.
  void SetSubscriberId(std::int32_t id);

  // The exact name, as the start of a surname instead (its initials
  // dropped: a prefix takes none). Nothing changes without an exact name.
  void ExactNameAsPrefix();

  // Raises "Filter waarde \"%s\" voor veld %s is te lang", with the field's
  // name, for the first text longer than its field: the town, the street,
  // the exact name in every reading, the name prefix, the house-number
  // postfix, the phone.
  void CheckFits() const;

  // The values; nullptr for a condition not given.
  const char* Name() const { return Text(name_); }  // initials appended after a blank
  const char* NamePrefix() const { return Text(namePrefix_); }
  const char* SoundName() const { return Text(soundName_); }
  const char* NamePattern() const { return Text(namePattern_); }
  const char* StreetPrefix() const { return Text(street_); }
  std::int32_t StreetHousenumber() const { return streetHousenumber_; }
  const char* StreetHousenumberPostfix() const { return Text(streetPostfix_); }
  const char* PostcodeFrom() const { return Text(postcodeFrom_); }
  const char* PostcodeTo() const { return Text(postcodeTo_); }  // a range's end
  std::int32_t PostcodeHousenumber() const { return postcodeHousenumber_; }
  const char* TownPrefix() const { return Text(town_); }
  // As the stored number-type codes: "t" ordinary, "b" tariff, "f", "x",
  // "p", "m", "g".
  const char* NumberTypes() const { return Text(numberTypes_); }
  const char* GlobalText() const { return Text(text_); }
  const char* Phone() const { return Text(phone_); }  // digits, as stored
  bool ExtraLines() const { return extraLines_; }
  std::int32_t SubscriberId() const { return subscriberId_; }

  // True when any condition is given.
  bool AnyCondition() const;

 private:
  static const char* Text(const std::optional<std::string>& value) {
    return value ? value->c_str() : nullptr;
  }

  std::optional<std::string> name_, nameSurname_, namePrefix_, soundName_, namePattern_, street_,
      streetPostfix_, postcodeFrom_, postcodeTo_, town_, numberTypes_, text_, phone_;
  std::int32_t streetHousenumber_ = 0;
  std::int32_t postcodeHousenumber_ = 0;
  bool extraLines_ = false;
  std::int32_t subscriberId_ = 0;
};

// How a front's value is encoded.
enum class ValueEncoding {
  kLatin1,          // ISO-8859-1 already: taken as it is
  kUtf8OrLatin1,    // from a UTF-8 terminal: well-formed UTF-8 is converted,
                    // other bytes are taken as ISO-8859-1
  kUtf8,            // UTF-8 only (a web form): anything else is refused
};

// text in ISO-8859-1. Raises "Het teken U+%04X in %s komt niet voor in de
// gids (ISO-8859-1)" for a character that ISO-8859-1 lacks and, with kUtf8,
// "De waarde van %s is geen geldige UTF-8" (label names the value) for
// bytes that are not UTF-8.
std::string SearchValue(std::string_view text, ValueEncoding encoding, const char* label);

// The digits of a telephone number as people write it: the blanks, "-",
// "(", ")", "/" and "." dropped ("(020) 624-1111" is "0206241111"), and a
// leading "+31" or "0031" (the Netherlands' country code), with an optional
// "(0)" or "0" after it, read as the trunk "0" ("+31 (0)20 624 1111" is
// "0206241111"). Other characters stay, for the field's own checks. An
// empty result means the text held no number.
std::string PhoneNumberDigits(std::string_view text);

// The longest text a front accepts for each value, in ISO-8859-1 bytes:
// the widths of the fields compared, from the directory's schema.
namespace query_limits {
std::size_t Surname();       // a name, a prefix, a sound
std::size_t Initials();
std::size_t Street();        // with a blank, a house number, a blank, a postfix
std::size_t Town();
std::size_t Text();          // the longest remark
std::size_t Pattern();       // the expression and its initials
std::size_t Postcode();      // a range with a house number
std::size_t Phone();         // digits with room for the ways people write them
std::size_t NumberTypes();   // each letter once
}  // namespace query_limits

#endif  // ZOEKBAAK_SEARCH_QUERY_H_
