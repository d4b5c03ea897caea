#include "output/plain_writer.h"

#include <cstring>

namespace {

// Width of the dotted part of an info line, the remark's indent included.
constexpr std::size_t kLeaderEnd = 64;
constexpr std::size_t kRemarkIndent = 15;

void WriteInfoLine(std::FILE* out, InfoLines& info) {
  std::fputs("\n", out);
  char remarks[kRemarksSize];
  info.Remarks(remarks);
  // The type code already says "fax" or "mobiele telefoon".
  if (std::strcmp(remarks, "fax") == 0 || std::strcmp(remarks, "mobiele telefoon") == 0) {
    remarks[0] = '\0';
  }
  std::fprintf(out, "%15s%s", "", remarks);

  char areaCode[kAreaCodeSize];
  char localNumber[kLocalNumberSize];
  char joined[kJoinedNumberSize];
  info.AreaCode(areaCode);
  info.LocalNumber(localNumber);
  JoinNumber(joined, areaCode, localNumber);
  if (joined[0] == '\0') return;

  // Pad to an even column so the leader's dots stand in even columns.
  std::size_t n = kRemarkIndent + std::strlen(remarks);
  if (n % 2 != 0) {
    std::fputs(remarks[0] != '\0' ? " " : ".", out);
    ++n;
  }
  if (n < kLeaderEnd) {
    for (std::size_t pairs = (kLeaderEnd + 1 - n) / 2; pairs > 0; --pairs) std::fputs(" .", out);
  }
  char typeCode[kTypeCodeSize];
  info.TypeCode(typeCode);
  std::fprintf(out, " %s %s", typeCode, joined);
}

}  // namespace

void WritePlainListing(std::FILE* out, const ListingValues& v, InfoLines& info,
                       bool showInfo) {
  std::fprintf(out, "%s %-13s", v.typeCode, v.joinedNumber);
  if (v.initials[0] != '\0') std::fprintf(out, "%s ", v.initials);
  if (v.prefix[0] != '\0') std::fprintf(out, "%s ", v.prefix);
  std::fprintf(out, "%s", v.surname);
  if (v.company[0] != '\0') std::fprintf(out, ", %s", v.company);
  if (v.street[0] != '\0') {
    std::fprintf(out, ", %s", v.street);
    if (v.housenumber != 0) {
      std::fprintf(out, " %u", static_cast<unsigned>(v.housenumber));
      if (v.housenumberPostfix[0] != '\0') std::fprintf(out, " %s", v.housenumberPostfix);
    }
  }
  if (v.town[0] != '\0') {
    std::fputs(", ", out);
    if (v.postalcode[0] != '\0') std::fprintf(out, "%s ", v.postalcode);
    std::fprintf(out, "%s", v.town);
  }

  if (!info.Next()) return;
  if (!showInfo) {
    std::fputs("...", out);
    return;
  }
  do {
    WriteInfoLine(out, info);
  } while (info.Next());
}
