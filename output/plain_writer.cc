/*
 * Lays out one subscriber as console text with fixed columns. WritePlainListing writes the main
 * line from the values and then steps through the info records; WriteInfoLine reads the record
 * that the last successful Next selected. Field texts pass through PutText and its escape table,
 * while fixed punctuation goes straight to the stream.
 */
#include "output/plain_writer.h"

#include <cstring>

namespace {

// Width of the dotted part of an info line, the remark's indent included.
constexpr std::size_t kLeaderEnd = 64;
constexpr std::size_t kRemarkIndent = 15;
// The joined number's column, padded with blanks.
constexpr std::size_t kNumberWidth = 13;

constexpr const char* PlainReplacement(unsigned char b) { return IsControlByte(b) ? "?" : nullptr; }
constexpr EscapeTable kPlainEscapes = MakeEscapeTable(PlainReplacement);

void PutText(OutputStream& out, const char* text) { PutEscaped(out, text, kPlainEscapes); }

void WriteInfoLine(OutputStream& out, InfoLines& info) {
  out.Put('\n');
  char remarks[kRemarksSize];
  info.Remarks(remarks);
  // The type code already says "fax" or "mobiele telefoon".
  if (std::strcmp(remarks, "fax") == 0 || std::strcmp(remarks, "mobiele telefoon") == 0) {
    remarks[0] = '\0';
  }
  out.PutRepeated(' ', kRemarkIndent);
  PutText(out, remarks);

  char areaCode[kAreaCodeSize];
  char localNumber[kLocalNumberSize];
  char joined[kJoinedNumberSize];
  info.AreaCode(areaCode);
  info.LocalNumber(localNumber);
  JoinNumber(joined, areaCode, localNumber);
  // A record without a number ends after its remark, with no leader or type code.
  if (joined[0] == '\0') return;

  // Pad to an even column so the leader's dots stand in even columns.
  std::size_t n = kRemarkIndent + std::strlen(remarks);
  if (n % 2 != 0) {
    out.Put(remarks[0] != '\0' ? ' ' : '.');
    ++n;
  }
  // n is even here, so the pairs end exactly at 64: a remark of 4 gives 19, filled to 20, and (65
  // - 20) / 2 = 22 pairs.
  if (n < kLeaderEnd) {
    for (std::size_t pairs = (kLeaderEnd + 1 - n) / 2; pairs > 0; --pairs) out.Write(" .", 2);
  }
  char typeCode[kTypeCodeSize];
  info.TypeCode(typeCode);
  out.Put(' ');
  PutText(out, typeCode);
  out.Put(' ');
  PutText(out, joined);
}

}  // namespace

void WritePlainListing(OutputStream& out, const ListingValues& v, InfoLines& info,
                       bool showInfo) {
  PutText(out, v.typeCode);
  out.Put(' ');
  PutText(out, v.joinedNumber);
  std::size_t numberLength = std::strlen(v.joinedNumber);
  // The lengths are unsigned, so without this test a number of 14 characters would make the
  // difference wrap.
  if (numberLength < kNumberWidth) out.PutRepeated(' ', kNumberWidth - numberLength);
  char name[kNameLineSize];
  PutText(out, NameLine(name, v));
  if (v.street[0] != '\0') {
    char street[kStreetLineSize];
    out.Write(", ", 2);
    PutText(out, StreetLine(street, v));
  }
  if (v.town[0] != '\0') {
    out.Write(", ", 2);
    if (v.postalcode[0] != '\0') {
      PutText(out, v.postalcode);
      out.Put(' ');
    }
    PutText(out, v.town);
  }

  // Next is needed even without showInfo, because only its result tells whether "..." belongs
  // here.
  if (!info.Next()) return;
  if (!showInfo) {
    out.Write("...", 3);
    return;
  }
  // The first record is already selected, so each pass writes before it advances.
  do {
    WriteInfoLine(out, info);
  } while (info.Next());
}
