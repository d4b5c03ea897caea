/*
 * Writes a subscriber, and on request its info records, as rows of quoted values. A row opens with
 * a quote, NextValue closes one value and opens the next, and a last quote ends the row, so two
 * NextValue calls in a row make an empty column. Directory texts go through PutValue, which
 * escapes them.
 */
#include "output/csv_writer.h"

namespace {

// Inside its quotes a value has every double quote doubled; control bytes
// show as "?".
constexpr const char* CsvReplacement(unsigned char b) {
  if (b == '"') return "\"\"";
  return IsControlByte(b) ? "?" : nullptr;
}

constexpr EscapeTable kCsvEscapes = MakeEscapeTable(CsvReplacement);

void PutValue(OutputStream& out, const char* text) { PutEscaped(out, text, kCsvEscapes); }

// Ends one quoted value and starts the next.
void NextValue(OutputStream& out) { out.PutText("\",\""); }

void WriteInfoRow(OutputStream& out, InfoLines& info, bool extended) {
  out.PutText("\n\"i\",\"");
  char phone[kPhoneSize];
  // Without a number, this one call leaves the area code empty and the local number open, just
  // where the other branch stops.
  if (info.Phone(phone)[0] == '\0') {
    NextValue(out);
  } else {
    char areaCode[kAreaCodeSize];
    char localNumber[kLocalNumberSize];
    PutValue(out, info.AreaCode(areaCode));
    NextValue(out);
    PutValue(out, info.LocalNumber(localNumber));
  }
  // The extra empty value takes the initials column, which puts the remarks under the surname.
  if (extended) NextValue(out);
  char remarks[kRemarksSize];
  info.Remarks(remarks);
  NextValue(out);
  PutValue(out, remarks);
  // Closes the remarks and adds four empty values: 4 + 4 = 8 columns, or 5 + 4 + 1 = 10 when
  // extended.
  out.PutText("\",\"\",\"\",\"\",\"\"");
  if (extended) out.PutText(",\"\"");
}

}  // namespace

void WriteCsvListing(OutputStream& out, const ListingValues& v, InfoLines& info, bool showInfo,
                     bool extended) {
  out.Put('"');
  PutValue(out, v.typeCode);
  NextValue(out);
  PutValue(out, v.areaCode);
  NextValue(out);
  PutValue(out, v.localNumber);
  NextValue(out);

  if (extended) {
    char initialsAndPrefix[kInitialsAndPrefixSize];
    PutValue(out, InitialsAndPrefix(initialsAndPrefix, v));
    NextValue(out);
    PutValue(out, v.surname);
    NextValue(out);
    PutValue(out, v.company);
  } else {
    char name[kNameLineSize];
    PutValue(out, NameLine(name, v));
  }

  NextValue(out);
  PutValue(out, v.street);
  NextValue(out);
  char number[kHouseNumberSize];
  PutValue(out, HouseNumberText(number, v));
  NextValue(out);
  PutValue(out, v.postalcode);
  NextValue(out);
  PutValue(out, v.town);
  out.Put('"');

  if (!showInfo) return;
  while (info.Next()) WriteInfoRow(out, info, extended);
}
