/*
 * Composes the texts that several formats show alike, from ListingValues into buffers the caller
 * owns, and cuts what does not fit. A text is started with CopyCut or FormatUnsigned and extended
 * with Append, and longer ones build on shorter: NameLine on InitialsAndPrefix, StreetLine on
 * HouseNumberText. FormatSink has the texts transliterated before a writer composes them;
 * PutEscaped works last, as the bytes go to the stream.
 */
#include "output/listing_values.h"

#include <cstring>
#include <initializer_list>

#include "base/decimal.h"
#include "output/output_stream.h"

namespace {

// Appends source to the text in [destination, destination + size), cutting
// it where the buffer ends.
void Append(char* destination, std::size_t size, const char* source) {
  // The text must already end within size, which leaves at least the 1 byte CopyCut requires; a
  // full buffer takes nothing more.
  std::size_t used = std::strlen(destination);
  CopyCut(destination + used, size - used, source);
}

}  // namespace

char* CopyCut(char* destination, std::size_t size, const char* source) {
  std::size_t n = std::strlen(source);
  // With size 8, a source of 10 characters is cut to 7 and the zero byte goes to index 7. A size
  // of 0 would wrap around and lift the limit.
  if (n > size - 1) n = size - 1;
  std::memcpy(destination, source, n);
  destination[n] = '\0';
  return destination;
}

char* JoinNumber(char (&destination)[kJoinedNumberSize], const char* areaCode,
                 const char* localNumber) {
  // Cut each part to its working space, so the sum always fits.
  char area[kAreaCodeSize];
  char local[kLocalNumberSize];
  CopyCut(area, sizeof area, areaCode);
  CopyCut(local, sizeof local, localNumber);
  std::size_t n = std::strlen(area);
  std::memcpy(destination, area, n);
  // At most 7 + 1 + 11 characters and the zero byte, exactly kJoinedNumberSize.
  if (n > 0) destination[n++] = '-';
  std::size_t m = std::strlen(local);
  std::memcpy(destination + n, local, m + 1);
  return destination;
}

void TransliterateTexts(ListingValues& v, Charset charset) {
  char* const texts[] = {v.street, v.town,    v.phone,   v.typeCode,          v.initials,
                         v.prefix, v.surname, v.company, v.housenumberPostfix, v.postalcode};
  for (char* text : texts) Transliterate(text, charset);
}

const char* TransliteratedInfoLines::Phone(char (&destination)[kPhoneSize]) {
  lines_.Phone(destination);
  // An empty phone stays empty, so a writer can still tell a record without a number.
  Transliterate(destination, charset_);
  return destination;
}

const char* TransliteratedInfoLines::Remarks(char (&destination)[kRemarksSize]) {
  lines_.Remarks(destination);
  Transliterate(destination, charset_);
  return destination;
}

char* InitialsAndPrefix(char (&destination)[kInitialsAndPrefixSize], const ListingValues& v) {
  CopyCut(destination, sizeof destination, v.initials);
  if (v.initials[0] != '\0' && v.prefix[0] != '\0') Append(destination, sizeof destination, " ");
  Append(destination, sizeof destination, v.prefix);
  return destination;
}

char* NameLine(char (&destination)[kNameLineSize], const ListingValues& v) {
  char initialsAndPrefix[kInitialsAndPrefixSize];
  CopyCut(destination, sizeof destination, InitialsAndPrefix(initialsAndPrefix, v));
  if (initialsAndPrefix[0] != '\0') Append(destination, sizeof destination, " ");
  Append(destination, sizeof destination, v.surname);
  if (v.company[0] != '\0') {
    Append(destination, sizeof destination, ", ");
    Append(destination, sizeof destination, v.company);
  }
  return destination;
}

char* HouseNumberText(char (&destination)[kHouseNumberSize], const ListingValues& v) {
  // At most 10 digits, so a blank, 15 postfix characters and the zero byte just fill the 27 bytes.
  FormatUnsigned(static_cast<std::uint32_t>(v.housenumber), destination);
  if (v.housenumberPostfix[0] != '\0') {
    Append(destination, sizeof destination, " ");
    Append(destination, sizeof destination, v.housenumberPostfix);
  }
  return destination;
}

char* StreetLine(char (&destination)[kStreetLineSize], const ListingValues& v) {
  CopyCut(destination, sizeof destination, v.street);
  // House number 0 counts as none, and its postfix is then dropped too.
  if (v.street[0] != '\0' && v.housenumber != 0) {
    char number[kHouseNumberSize];
    Append(destination, sizeof destination, " ");
    Append(destination, sizeof destination, HouseNumberText(number, v));
  }
  return destination;
}

void PutEscaped(OutputStream& out, const char* text, const EscapeTable& escapes) {
  const char* run = text;
  const char* p = text;
  for (;; ++p) {
    unsigned char b = static_cast<unsigned char>(*p);
    if (b == '\0') break;
    const char* instead = escapes.replacement[b];
    if (instead == nullptr) continue;
    // run is the first byte not yet written; two escaped bytes in a row give a Write of length 0.
    out.Write(run, static_cast<std::size_t>(p - run));
    out.PutText(instead);
    run = p + 1;
  }
  out.Write(run, static_cast<std::size_t>(p - run));
}

char* E164Number(char (&destination)[kE164Size], const char* areaCode, const char* localNumber) {
  destination[0] = '\0';
  char digits[kAreaCodeSize + kLocalNumberSize];
  std::size_t n = 0;
  for (const char* part : {areaCode, localNumber}) {
    for (const char* p = part; *p != '\0'; ++p) {
      // Destination is already empty, so returning here reports no number; the length test keeps
      // room for the zero byte.
      if (*p < '0' || *p > '9' || n + 1 >= sizeof digits) return destination;
      digits[n++] = *p;
    }
  }
  digits[n] = '\0';
  if (n < 2 || digits[0] != '0' || digits[1] == '0') return destination;
  std::memcpy(destination, "+31", 3);
  // "020" and "6241111" give n = 10: nine digits and the zero byte follow "+31", making
  // "+31206241111".
  std::memcpy(destination + 3, digits + 1, n);  // the zero byte included
  return destination;
}

const char* NumberTypeWord(const char* displayCode) {
  switch (displayCode[0]) {
    case 'f': return "fax";
    case 'm': return "mobile";
    case 'x': return "telex";
    case 'p': return "personal";
    case 'g': return "free";
    case 't': return "tariff";
    default: return "voice";
  }
}
