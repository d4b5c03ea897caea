/*
 * Writes the listings as one XML document: WriteXmlHead once, WriteXmlListing for each subscriber,
 * WriteXmlFoot once. The two element writers drop absent values, which is why the DTD makes the
 * children optional. WriteXmlListing and WriteInfoElement emit their children in the sequence that
 * the DTD declares, so a change to one has to be made in the other.
 */
#include "output/xml_writer.h"

namespace {

// The leaf elements in the order of their declarations.
const char* const kLeafElements[] = {
    "Phone",    "AreaCodeLen", "Housenumber", "HousenumberPostfix", "Postalcode",
    "Surname",  "Initials",    "Prefix",      "Company",            "NumberType",
    "Street",   "Town",        "Remarks",
};

void Indent(OutputStream& out, int depth) { out.PutRepeated('\t', static_cast<std::size_t>(depth)); }

// The five characters with an entity; the control bytes that cannot appear
// in an XML document (all but TAB, LF and CR) as "?".
constexpr const char* XmlReplacement(unsigned char b) {
  switch (b) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case 0x09: case 0x0A: case 0x0D: return nullptr;
    default: return IsControlByte(b) ? "?" : nullptr;
  }
}

constexpr EscapeTable kXmlEscapes = MakeEscapeTable(XmlReplacement);

// open is "<" or "</". The name is written without escaping, so it must be a plain element name.
void PutTag(OutputStream& out, const char* open, const char* name) {
  out.PutText(open);
  out.PutText(name);
  out.Put('>');
}

// The type code is left out because the DTD gives info no NumberType. A record with no values
// still yields an empty info element, which the DTD allows.
void WriteInfoElement(OutputStream& out, InfoLines& info) {
  out.PutText("\t\t<info>\n");
  char phone[kPhoneSize];
  WriteTextElement(out, 3, "Phone", info.Phone(phone));
  WriteNumberElement(out, 3, "AreaCodeLen", info.AreaCodeLength());
  char remarks[kRemarksSize];
  WriteTextElement(out, 3, "Remarks", info.Remarks(remarks));
  out.PutText("\t\t</info>\n");
}

}  // namespace

void WriteTextElement(OutputStream& out, int depth, const char* name, const char* text) {
  // Only an empty text counts as absent: a type code of one blank still gets its element.
  if (text[0] == '\0') return;
  Indent(out, depth);
  PutTag(out, "<", name);
  // Only the text is escaped; the tags go out directly, or their own angle brackets would become
  // entities.
  PutEscaped(out, text, kXmlEscapes);
  PutTag(out, "</", name);
  out.Put('\n');
}

void WriteNumberElement(OutputStream& out, int depth, const char* name, std::int32_t value) {
  if (value == 0) return;
  Indent(out, depth);
  PutTag(out, "<", name);
  // The cast decides how a negative value looks: -1 is written as 4294967295.
  out.PutUnsigned(static_cast<std::uint32_t>(value));
  PutTag(out, "</", name);
  out.Put('\n');
}

void WriteXmlHead(OutputStream& out, const char* encoding) {
  out.PutText("<?xml version=\"1.0\"");
  // This only names the encoding. The bytes are converted, or not, by out, so its UTF-8 setting
  // must agree with the name.
  if (encoding != nullptr) {
    out.PutText(" encoding=\"");
    out.PutText(encoding);
    out.Put('"');
  }
  out.PutText("?>\n");
  out.PutText("<!DOCTYPE Zoekbaak [\n");
  out.PutText("\t<!ELEMENT Zoekbaak (subscriber*)>\n");
  out.PutText(
      "\t<!ELEMENT subscriber (Phone?,AreaCodeLen?,Housenumber?,HousenumberPostfix?,"
      "Postalcode?,Surname?,Initials?,Prefix?,Company?,NumberType?,Street?,Town?,info*)>\n");
  out.PutText("\t<!ELEMENT info (Phone?,AreaCodeLen?,Remarks?)>\n");
  // Phone and AreaCodeLen occur in both subscriber and info but are declared once here, as XML
  // allows one declaration per element type.
  for (const char* name : kLeafElements) {
    out.PutText("\t<!ELEMENT ");
    out.PutText(name);
    out.PutText(" (#PCDATA)>\n");
  }
  out.PutText("]>\n");
  out.PutText("<Zoekbaak>\n");
}

void WriteXmlFoot(OutputStream& out) { out.PutText("</Zoekbaak>\n"); }

void WriteXmlListing(OutputStream& out, const ListingValues& v, InfoLines& info, bool showInfo) {
  out.PutText("\t<subscriber>\n");
  WriteTextElement(out, 2, "Phone", v.phone);
  WriteNumberElement(out, 2, "AreaCodeLen", v.areaCodeLen);
  WriteNumberElement(out, 2, "Housenumber", v.housenumber);
  WriteTextElement(out, 2, "HousenumberPostfix", v.housenumberPostfix);
  WriteTextElement(out, 2, "Postalcode", v.postalcode);
  WriteTextElement(out, 2, "Surname", v.surname);
  WriteTextElement(out, 2, "Initials", v.initials);
  WriteTextElement(out, 2, "Prefix", v.prefix);
  WriteTextElement(out, 2, "Company", v.company);
  WriteTextElement(out, 2, "NumberType", v.typeCode);
  WriteTextElement(out, 2, "Street", v.street);
  WriteTextElement(out, 2, "Town", v.town);
  // Without showInfo the records stay unread, and unlike the plain listing nothing marks that they
  // exist.
  if (showInfo) {
    while (info.Next()) WriteInfoElement(out, info);
  }
  out.PutText("\t</subscriber>");
}
