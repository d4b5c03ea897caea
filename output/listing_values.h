#ifndef ZOEKBAAK_OUTPUT_LISTING_VALUES_H_
#define ZOEKBAAK_OUTPUT_LISTING_VALUES_H_

#include <cstddef>
#include <cstdint>

// Buffer sizes of the listing's working texts: the field maxima plus the zero
// byte. The area code and the local number have a fixed working space of 7
// and 11 characters; longer parts are cut to fit.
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
// writes anything. Texts are already in the output character set, except the
// area code, the local number and the joined number, which are raw.
struct ListingValues {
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

// Writes the area code, "-" when the area code is not empty, and the local
// number into destination. Both parts fit by their working-space sizes.
char* JoinNumber(char (&destination)[kJoinedNumberSize], const char* areaCode,
                 const char* localNumber);

// Copies at most size - 1 bytes of source into destination and terminates it.
// REQUIRES: size > 0.
char* CopyCut(char* destination, std::size_t size, const char* source);

#endif  // ZOEKBAAK_OUTPUT_LISTING_VALUES_H_
