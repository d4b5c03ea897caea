#include "output/csv_writer.h"

namespace {

// A value inside its quotes: every double quote doubled, all else unchanged.
void PutValue(std::FILE* out, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '"') std::fputc('"', out);
    std::fputc(*p, out);
  }
}

void WriteInfoRow(std::FILE* out, InfoLines& info, bool extended) {
  std::fputs("\n", out);
  std::fputs("\"i\",\"", out);
  char phone[kPhoneSize];
  if (info.Phone(phone)[0] == '\0') {
    std::fputs("\",\"", out);
  } else {
    char areaCode[kAreaCodeSize];
    char localNumber[kLocalNumberSize];
    PutValue(out, info.AreaCode(areaCode));
    std::fputs("\",\"", out);
    PutValue(out, info.LocalNumber(localNumber));
  }
  if (extended) std::fputs("\",\"", out);
  char remarks[kRemarksSize];
  info.Remarks(remarks);
  std::fputs("\",\"", out);
  PutValue(out, remarks);
  std::fputs("\",\"\",\"\",\"\",\"\"", out);
  if (extended) std::fputs(",\"\"", out);
}

}  // namespace

void WriteCsvListing(std::FILE* out, const ListingValues& v, InfoLines& info, bool showInfo,
                     bool extended) {
  std::fputs("\"", out);
  PutValue(out, v.typeCode);
  std::fputs("\",\"", out);
  PutValue(out, v.areaCode);
  std::fputs("\",\"", out);
  PutValue(out, v.localNumber);
  std::fputs("\",\"", out);

  const char* separator = "";
  if (v.initials[0] != '\0') {
    PutValue(out, v.initials);
    separator = " ";
  }
  if (v.prefix[0] != '\0') {
    std::fputs(separator, out);
    PutValue(out, v.prefix);
    separator = " ";
  }
  if (extended) {
    std::fputs("\",\"", out);
    PutValue(out, v.surname);
    std::fputs("\",\"", out);
    PutValue(out, v.company);
  } else {
    std::fputs(separator, out);
    PutValue(out, v.surname);
    if (v.company[0] != '\0') {
      std::fputs(", ", out);
      PutValue(out, v.company);
    }
  }

  std::fputs("\",\"", out);
  PutValue(out, v.street);
  std::fprintf(out, "\",\"%u", static_cast<unsigned>(v.housenumber));
  if (v.housenumberPostfix[0] != '\0') {
    std::fputs(" ", out);
    PutValue(out, v.housenumberPostfix);
  }
  std::fputs("\",\"", out);
  PutValue(out, v.postalcode);
  std::fputs("\",\"", out);
  PutValue(out, v.town);
  std::fputs("\"", out);

  if (!showInfo) return;
  while (info.Next()) WriteInfoRow(out, info, extended);
}
