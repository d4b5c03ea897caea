/*
 * Writes subscribers and their info records as rows of an HTML table, between a head and a foot.
 * Every directory text passes through the local PutText, which escapes it, while tags, type words
 * and the filler for empty cells go straight to the stream. Cells are put together piece by piece,
 * so each kCellStart needs its kCellEnd.
 */
#include "output/html_writer.h"

namespace {

constexpr const char* kCellStart = "  <TD ALIGN=LEFT>";
constexpr const char* kCellEnd = "</TD>\n";
// Goes out through the stream's own PutText, since the escaping one would turn its & into "&amp;".
constexpr const char* kEmptyCell = "&nbsp;";

// The characters that HTML gives a meaning as entities; control bytes as "?".
constexpr const char* HtmlReplacement(unsigned char b) {
  switch (b) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return IsControlByte(b) ? "?" : nullptr;
  }
}

constexpr EscapeTable kHtmlEscapes = MakeEscapeTable(HtmlReplacement);

void PutText(OutputStream& out, const char* text) { PutEscaped(out, text, kHtmlEscapes); }

// A cell holding text, or "&nbsp;" when text is empty.
void PutCell(OutputStream& out, const char* text) {
  out.PutText(kCellStart);
  if (text[0] != '\0') {
    PutText(out, text);
  } else {
    out.PutText(kEmptyCell);
  }
  out.PutText(kCellEnd);
}

// Three cells fill the six columns: a blank one under the type, the number, and the remarks
// spanning four. The leading newline ends the line that the subscriber's row leaves open.
void WriteInfoRow(OutputStream& out, InfoLines& info) {
  out.PutText("\n <TR>\n");
  out.PutText("  <TD ALIGN=LEFT>&nbsp;</TD>\n");
  out.PutText(kCellStart);
  char areaCode[kAreaCodeSize];
  char localNumber[kLocalNumberSize];
  info.AreaCode(areaCode);
  info.LocalNumber(localNumber);
  // The local number decides whether the cell has text; an area code without one is not shown.
  // "020" and "1112222" give "020-1112222".
  if (localNumber[0] != '\0') {
    if (areaCode[0] != '\0') {
      PutText(out, areaCode);
      out.Put('-');
    }
    PutText(out, localNumber);
  } else {
    out.PutText(kEmptyCell);
  }
  out.PutText(kCellEnd);

  char remarks[kRemarksSize];
  info.Remarks(remarks);
  out.PutText("  <TD ALIGN=LEFT COLSPAN=4>");
  if (remarks[0] != '\0') {
    PutText(out, remarks);
  } else {
    out.PutText(kEmptyCell);
  }
  out.PutText(kCellEnd);
  out.PutText(" </TR>\n");
}

}  // namespace

void WriteHtmlHead(OutputStream& out) {
  out.PutText(
      "<TABLE WIDTH=\"100%\" BORDER>\n"
      " <TR>\n"
      "  <TH ALIGN=LEFT>Soort</TH>\n"
      "  <TH ALIGN=LEFT>Nummer</TH>\n"
      "  <TH ALIGN=LEFT>Naam</TH>\n"
      "  <TH ALIGN=LEFT>Straat</TH>\n"
      "  <TH ALIGN=LEFT>Postcode</TH>\n"
      "  <TH ALIGN=LEFT>Woonplaats</TH>\n"
      " </TR>\n");
}

void WriteHtmlFoot(OutputStream& out) { out.PutText("</TABLE>\n"); }

// Looks at the first character only, in lower case; an empty code yields its terminating zero and
// so takes the default.
const char* HtmlTypeWord(const char* displayCode) {
  switch (displayCode[0]) {
    case 'f': return "fax";
    case 'g': return "gratis";
    case 'm': return "mobiel";
    case 't': return "tarief";
    default: return "tel";
  }
}

void WriteHtmlListing(OutputStream& out, const ListingValues& v, InfoLines& info, bool showInfo) {
  out.PutText(" <TR>\n");

  out.PutText(kCellStart);
  out.PutText(HtmlTypeWord(v.typeCode));
  out.PutText(kCellEnd);

  out.PutText(kCellStart);
  // The dash belongs to the area code, so "08001234" without one stands alone. With both parts
  // empty the cell stays empty, without filler.
  if (v.areaCode[0] != '\0') {
    PutText(out, v.areaCode);
    out.Put('-');
  }
  PutText(out, v.localNumber);
  out.PutText(kCellEnd);

  out.PutText(kCellStart);
  char name[kNameLineSize];
  PutText(out, NameLine(name, v));
  out.PutText(kCellEnd);

  char street[kStreetLineSize];
  PutCell(out, StreetLine(street, v));
  PutCell(out, v.postalcode);

  out.PutText(kCellStart);
  // Not done with PutCell, because a town is followed by a space inside its cell.
  if (v.town[0] != '\0') {
    PutText(out, v.town);
    out.Put(' ');
  } else {
    out.PutText(kEmptyCell);
  }
  out.PutText(kCellEnd);

  out.PutText(" </TR>");

  if (!showInfo) return;
  while (info.Next()) WriteInfoRow(out, info);
}
