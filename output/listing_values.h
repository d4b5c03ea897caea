#ifndef ZOEKBAAK_OUTPUT_LISTING_VALUES_H_
#define ZOEKBAAK_OUTPUT_LISTING_VALUES_H_

#include <cstddef>
#include <cstdint>

#include "output/charset.h"

class OutputStream;

// Buffer sizes of the listing's working texts: the field maxima plus the zero
// byte. The area code and the local number have a fixed working space of 7
// and 11 characters; longer parts are cut to fit. The table's GetText is given
// these sizes and cuts to them, so a field that grows cannot overrun them.
constexpr std::size_t kStreetSize = 41;
constexpr std::size_t kTownSize = 51;
constexpr std::size_t kPhoneSize = 16;
constexpr std::size_t kAreaCodeSize = 8;
constexpr std::size_t kLocalNumberSize = 12;
constexpr std::size_t kJoinedNumberSize = 20;  // area code, "-", local number
constexpr std::size_t kTypeCodeSize = 2;
constexpr std::size_t kInitialsSize = 41;
constexpr std::size_t kPrefixSize = 31;
constexpr std::size_t kSurnameSize = 61;
constexpr std::size_t kCompanySize = 51;
constexpr std::size_t kPostfixSize = 16;
constexpr std::size_t kPostalcodeSize = 7;
constexpr std::size_t kRemarksSize = 121;

// The values of one subscriber listing, gathered before a format writer
// writes anything. The writers take the texts as they are; TransliterateTexts
// brings them into the output character set first (all except the area code,
// the local number and the joined number, which are shown as stored).
struct ListingValues {
  std::int32_t subscriberId = 0;  // the record's key, for a link to the listing alone
  char street[kStreetSize] = "";
  char town[kTownSize] = "";
  char phone[kPhoneSize] = "";
  char areaCode[kAreaCodeSize] = "";
  char localNumber[kLocalNumberSize] = "";
  char joinedNumber[kJoinedNumberSize] = "";
  std::int32_t areaCodeLen = 0;
  char typeCode[kTypeCodeSize] = "";  // the display code
  char initials[kInitialsSize] = "";
  char prefix[kPrefixSize] = "";
  char surname[kSurnameSize] = "";
  char company[kCompanySize] = "";
  std::int32_t housenumber = 0;
  char housenumberPostfix[kPostfixSize] = "";
  char postalcode[kPostalcodeSize] = "";
};

// The info records of the subscriber being listed, walked by the format
// writers. Each accessor reads from the current record at the moment it is
// called, so a malformed value fails exactly where the writer reads it. Every
// accessor fills destination (of the size named) and returns it.
class InfoLines {
 public:
  // Advances to the next info record of the subscriber; false when none is left.
  virtual bool Next() = 0;
  virtual const char* Phone(char (&destination)[kPhoneSize]) = 0;
  virtual const char* AreaCode(char (&destination)[kAreaCodeSize]) = 0;
  virtual const char* LocalNumber(char (&destination)[kLocalNumberSize]) = 0;
  virtual std::int32_t AreaCodeLength() = 0;
  virtual const char* Remarks(char (&destination)[kRemarksSize]) = 0;
  // The record's kind as a display type code: "f", "m" or " ".
  virtual const char* TypeCode(char (&destination)[kTypeCodeSize]) = 0;

 protected:
  ~InfoLines() = default;
};

// Brings the values' texts into charset, in place (see ListingValues).
void TransliterateTexts(ListingValues& values, Charset charset);

// The info lines of lines, with the phone and the remarks brought into
// charset as they are read; the number parts and the type code stay as
// stored. lines must outlive this object.
class TransliteratedInfoLines : public InfoLines {
 public:
  TransliteratedInfoLines(InfoLines& lines, Charset charset) : lines_(lines), charset_(charset) {}
  virtual ~TransliteratedInfoLines() = default;

  bool Next() override { return lines_.Next(); }
  const char* Phone(char (&destination)[kPhoneSize]) override;
  const char* AreaCode(char (&destination)[kAreaCodeSize]) override {
    return lines_.AreaCode(destination);
  }
  const char* LocalNumber(char (&destination)[kLocalNumberSize]) override {
    return lines_.LocalNumber(destination);
  }
  std::int32_t AreaCodeLength() override { return lines_.AreaCodeLength(); }
  const char* Remarks(char (&destination)[kRemarksSize]) override;
  const char* TypeCode(char (&destination)[kTypeCodeSize]) override {
    return lines_.TypeCode(destination);
  }

 private:
  InfoLines& lines_;
  Charset charset_;
};

// The parts of a listing that several formats show alike, each composed
// into a buffer that holds its longest form.

// Initials and prefix, joined by a blank when both are present.
constexpr std::size_t kInitialsAndPrefixSize = kInitialsSize + kPrefixSize;
char* InitialsAndPrefix(char (&destination)[kInitialsAndPrefixSize], const ListingValues& values);

// The name: initials and prefix, a blank, the surname, then ", " and the
// company when there is one.
constexpr std::size_t kNameLineSize = kInitialsAndPrefixSize + kSurnameSize + kCompanySize + 1;
char* NameLine(char (&destination)[kNameLineSize], const ListingValues& values);

// The house number in decimal, then a blank and the postfix when there is one.
constexpr std::size_t kHouseNumberSize = 10 + 1 + kPostfixSize;
char* HouseNumberText(char (&destination)[kHouseNumberSize], const ListingValues& values);

// The street, then a blank and HouseNumberText when the number is not 0;
// empty when there is no street.
constexpr std::size_t kStreetLineSize = kStreetSize + kHouseNumberSize;
char* StreetLine(char (&destination)[kStreetLineSize], const ListingValues& values);

// Control bytes 1 to 31, which a listing never shows as they are.
constexpr bool IsControlByte(unsigned char b) { return b >= 1 && b < 0x20; }

// A format's escaping: for each byte the text written instead of it, or
// nullptr where the byte is written as it is. Entry 0 is never used.
struct EscapeTable {
  const char* replacement[256];
};

// The table of a format's rule, made once when the program is compiled.
template <typename Rule>
constexpr EscapeTable MakeEscapeTable(Rule rule) {
  EscapeTable table{};
  for (int b = 1; b < 256; ++b) table.replacement[b] = rule(static_cast<unsigned char>(b));
  return table;
}

// Writes text with each byte that escapes names replaced by its text; the
// runs of bytes between them are written as they are, one call each.
void PutEscaped(OutputStream& out, const char* text, const EscapeTable& escapes);

// Writes the area code, "-" when the area code is not empty, and the local
// number into destination. Both parts fit by their working-space sizes.
char* JoinNumber(char (&destination)[kJoinedNumberSize], const char* areaCode,
                 const char* localNumber);

// The number of area code and local number in E.164 form, "+31206241111":
// a Dutch number is written with its trunk 0, which becomes the country
// code +31. Empty when the number does not start with a single 0 (no
// number, one already international, one of other characters than digits).
constexpr std::size_t kE164Size = 2 + kAreaCodeSize + kLocalNumberSize;
char* E164Number(char (&destination)[kE164Size], const char* areaCode, const char* localNumber);

// The number type a display type code stands for, as a word for programs:
// " " "voice", "f" "fax", "m" "mobile", "x" "telex", "p" "personal",
// "g" "free", "t" "tariff"; any other code "voice".
const char* NumberTypeWord(const char* displayCode);

// Copies at most size - 1 bytes of source into destination and terminates it.
// REQUIRES: size > 0.
char* CopyCut(char* destination, std::size_t size, const char* source);

#endif  // ZOEKBAAK_OUTPUT_LISTING_VALUES_H_
