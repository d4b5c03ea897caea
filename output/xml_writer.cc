#include "output/xml_writer.h"

namespace {

// The leaf elements in the order of their declarations.
const char* const kLeafElements[] = {
    "Phone",    "AreaCodeLen", "Housenumber", "HousenumberPostfix", "Postalcode",
    "Surname",  "Initials",    "Prefix",      "Company",            "NumberType",
    "Street",   "Town",        "Remarks",
};

void Indent(std::FILE* out, int depth) {
  for (int i = 0; i < depth; ++i) std::fputc('\t', out);
}

// Control bytes other than TAB, LF and CR cannot appear in an XML document.
bool IsForbiddenByte(unsigned char b) {
  return b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D;
}

void WriteInfoElement(std::FILE* out, InfoLines& info) {
  std::fputs("\t\t<info>\n", out);
  char phone[kPhoneSize];
  WriteTextElement(out, 3, "Phone", info.Phone(phone));
  WriteNumberElement(out, 3, "AreaCodeLen", info.AreaCodeLength());
  char remarks[kRemarksSize];
  WriteTextElement(out, 3, "Remarks", info.Remarks(remarks));
  std::fputs("\t\t</info>\n", out);
}

}  // namespace

void WriteTextElement(std::FILE* out, int depth, const char* name, const char* text) {
  if (text[0] == '\0') return;
  Indent(out, depth);
  std::fprintf(out, "<%s>", name);
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char b = static_cast<unsigned char>(*p);
    switch (b) {
      case '"': std::fputs("&quot;", out); break;
      case '&': std::fputs("&amp;", out); break;
      case '\'': std::fputs("&apos;", out); break;
      case '<': std::fputs("&lt;", out); break;
      case '>': std::fputs("&gt;", out); break;
      default: std::fputc(IsForbiddenByte(b) ? '?' : b, out); break;
    }
  }
  std::fprintf(out, "</%s>\n", name);
}

void WriteNumberElement(std::FILE* out, int depth, const char* name, std::int32_t value) {
  if (value == 0) return;
  Indent(out, depth);
  std::fprintf(out, "<%s>%lu</%s>\n", name,
               static_cast<unsigned long>(static_cast<std::uint32_t>(value)), name);
}

void WriteXmlHead(std::FILE* out, bool declareEncoding) {
  std::fputs("<?xml version=\"1.0\"", out);
  if (declareEncoding) std::fputs(" encoding=\"ISO-8859-1\"", out);
  std::fputs("?>\n", out);
  std::fputs("<!DOCTYPE Zoekbaak [\n", out);
  std::fputs("\t<!ELEMENT Zoekbaak (subscriber*)>\n", out);
  std::fputs(
      "\t<!ELEMENT subscriber (Phone?,AreaCodeLen?,Housenumber?,HousenumberPostfix?,"
      "Postalcode?,Surname?,Initials?,Prefix?,Company?,NumberType?,Street?,Town?,info*)>\n",
      out);
  std::fputs("\t<!ELEMENT info (Phone?,AreaCodeLen?,Remarks?)>\n", out);
  for (const char* name : kLeafElements) std::fprintf(out, "\t<!ELEMENT %s (#PCDATA)>\n", name);
  std::fputs("]>\n", out);
  std::fputs("<Zoekbaak>\n", out);
}

void WriteXmlFoot(std::FILE* out) { std::fputs("</Zoekbaak>\n", out); }

void WriteXmlListing(std::FILE* out, const ListingValues& v, InfoLines& info, bool showInfo) {
  std::fputs("\t<subscriber>\n", out);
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
  if (showInfo) {
    while (info.Next()) WriteInfoElement(out, info);
  }
  std::fputs("\t</subscriber>", out);
}
