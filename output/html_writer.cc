#include "output/html_writer.h"

namespace {

constexpr const char* kCellStart = "  <TD ALIGN=LEFT>";
constexpr const char* kCellEnd = "</TD>\n";

// A directory text with the characters that HTML gives a meaning replaced.
void PutText(std::FILE* out, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '&': std::fputs("&amp;", out); break;
      case '<': std::fputs("&lt;", out); break;
      case '>': std::fputs("&gt;", out); break;
      case '"': std::fputs("&quot;", out); break;
      default: std::fputc(*p, out); break;
    }
  }
}

void WriteInfoRow(std::FILE* out, InfoLines& info) {
  std::fputs("\n", out);
  std::fputs(" <TR>\n", out);
  std::fputs("  <TD ALIGN=LEFT>&nbsp;</TD>\n", out);
  std::fputs(kCellStart, out);
  char areaCode[kAreaCodeSize];
  char localNumber[kLocalNumberSize];
  info.AreaCode(areaCode);
  info.LocalNumber(localNumber);
  if (localNumber[0] != '\0') {
    if (areaCode[0] != '\0') {
      PutText(out, areaCode);
      std::fputs("-", out);
    }
    PutText(out, localNumber);
  } else {
    std::fputs("&nbsp;", out);
  }
  std::fputs(kCellEnd, out);

  char remarks[kRemarksSize];
  info.Remarks(remarks);
  std::fputs("  <TD ALIGN=LEFT COLSPAN=4>", out);
  if (remarks[0] != '\0') {
    PutText(out, remarks);
  } else {
    std::fputs("&nbsp;", out);
  }
  std::fputs(kCellEnd, out);
  std::fputs(" </TR>\n", out);
}

}  // namespace

void WriteHtmlHead(std::FILE* out) {
  std::fprintf(out, "<TABLE WIDTH=\"100%%\" BORDER>\n");
  std::fputs(" <TR>\n", out);
  std::fputs("  <TH ALIGN=LEFT>Soort</TH>\n", out);
  std::fputs("  <TH ALIGN=LEFT>Nummer</TH>\n", out);
  std::fputs("  <TH ALIGN=LEFT>Naam</TH>\n", out);
  std::fputs("  <TH ALIGN=LEFT>Straat</TH>\n", out);
  std::fputs("  <TH ALIGN=LEFT>Postcode</TH>\n", out);
  std::fputs("  <TH ALIGN=LEFT>Woonplaats</TH>\n", out);
  std::fputs(" </TR>\n", out);
}

void WriteHtmlFoot(std::FILE* out) { std::fputs("</TABLE>\n", out); }

const char* HtmlTypeWord(const char* displayCode) {
  switch (displayCode[0]) {
    case 'f': return "fax";
    case 'g': return "gratis";
    case 'm': return "mobiel";
    case 't': return "tarief";
    default: return "tel";
  }
}

void WriteHtmlListing(std::FILE* out, const ListingValues& v, InfoLines& info, bool showInfo) {
  std::fputs(" <TR>\n", out);

  std::fputs(kCellStart, out);
  std::fputs(HtmlTypeWord(v.typeCode), out);
  std::fputs(kCellEnd, out);

  std::fputs(kCellStart, out);
  if (v.areaCode[0] != '\0') {
    PutText(out, v.areaCode);
    std::fputs("-", out);
  }
  PutText(out, v.localNumber);
  std::fputs(kCellEnd, out);

  std::fputs(kCellStart, out);
  if (v.initials[0] != '\0') {
    PutText(out, v.initials);
    std::fputs(" ", out);
  }
  if (v.prefix[0] != '\0') {
    PutText(out, v.prefix);
    std::fputs(" ", out);
  }
  PutText(out, v.surname);
  if (v.company[0] != '\0') {
    std::fputs(", ", out);
    PutText(out, v.company);
  }
  std::fputs(kCellEnd, out);

  std::fputs(kCellStart, out);
  if (v.street[0] != '\0') {
    PutText(out, v.street);
    if (v.housenumber != 0) {
      std::fprintf(out, " %u", static_cast<unsigned>(v.housenumber));
      if (v.housenumberPostfix[0] != '\0') {
        std::fputs(" ", out);
        PutText(out, v.housenumberPostfix);
      }
    }
  } else {
    std::fputs("&nbsp;", out);
  }
  std::fputs(kCellEnd, out);

  std::fputs(kCellStart, out);
  if (v.postalcode[0] != '\0') {
    PutText(out, v.postalcode);
  } else {
    std::fputs("&nbsp;", out);
  }
  std::fputs(kCellEnd, out);

  std::fputs(kCellStart, out);
  if (v.town[0] != '\0') {
    PutText(out, v.town);
    std::fputs(" ", out);
  } else {
    std::fputs("&nbsp;", out);
  }
  std::fputs(kCellEnd, out);

  std::fputs(" </TR>", out);

  if (!showInfo) return;
  while (info.Next()) WriteInfoRow(out, info);
}
