#include "output/json_writer.h"

namespace {

// "\u0000" to "\u001f": the one form JSON gives every control byte.
constexpr const char* const kControlEscapes[32] = {
    "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
    "\\u0008", "\\u0009", "\\u000a", "\\u000b", "\\u000c", "\\u000d", "\\u000e", "\\u000f",
    "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
    "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
};

// Inside a string JSON requires only the quote, the backslash and the
// control bytes to be escaped; every other byte, 0x7F and the bytes from
// 0x80 up included, may stand as it is (the stream writes the latter as
// UTF-8).
constexpr const char* JsonReplacement(unsigned char b) {
  if (b == '"') return "\\\"";
  if (b == '\\') return "\\\\";
  return b < 0x20 ? kControlEscapes[b] : nullptr;
}

constexpr EscapeTable kJsonEscapes = MakeEscapeTable(JsonReplacement);

// Writes ", " (unless first), the key in quotes, ": " and the value as a string.
void PutMember(OutputStream& out, const char* key, const char* value, bool first = false) {
  out.PutText(first ? "\"" : ", \"");
  out.PutText(key);
  out.PutText("\": ");
  PutJsonString(out, value);
}

// "typeName" and "e164" of a number.
void PutNumberMembers(OutputStream& out, const char* typeCode, const char* areaCode,
                      const char* localNumber) {
  PutMember(out, "typeName", NumberTypeWord(typeCode));
  char e164[kE164Size];
  PutMember(out, "e164", E164Number(e164, areaCode, localNumber));
}

void WriteInfoObject(OutputStream& out, InfoLines& info, bool numbers) {
  out.PutText("\n    {");
  char phone[kPhoneSize];
  char areaCode[kAreaCodeSize] = "";
  char localNumber[kLocalNumberSize] = "";
  // As in the export: a record without a number has empty number parts.
  if (info.Phone(phone)[0] != '\0') {
    info.AreaCode(areaCode);
    info.LocalNumber(localNumber);
  }
  PutMember(out, "areaCode", areaCode, true);
  PutMember(out, "localNumber", localNumber);
  char remarks[kRemarksSize];
  PutMember(out, "remarks", info.Remarks(remarks));
  if (numbers) {
    char type[kTypeCodeSize];
    PutNumberMembers(out, info.TypeCode(type), areaCode, localNumber);
  }
  out.Put('}');
}

}  // namespace

void PutJsonString(OutputStream& out, const char* text) {
  out.Put('"');
  PutEscaped(out, text, kJsonEscapes);
  out.Put('"');
}

void WriteJsonHead(OutputStream& out) { out.PutText("{\"subscribers\": ["); }

void WriteJsonFoot(OutputStream& out, bool truncated) {
  out.PutText(truncated ? "], \"truncated\": true}\n" : "], \"truncated\": false}\n");
}

void WriteJsonListing(OutputStream& out, const ListingValues& v, InfoLines& info,
                      bool showInfo, bool numbers) {
  // The first listing follows the head's "[" on a line of its own; every
  // later one starts its line with the comma that parts it from the one
  // before, whose line the caller has ended.
  out.PutText(out.LastByte() == '[' ? "\n  {" : ", {");
  PutMember(out, "type", v.typeCode, true);
  PutMember(out, "areaCode", v.areaCode);
  PutMember(out, "localNumber", v.localNumber);
  char initialsAndPrefix[kInitialsAndPrefixSize];
  PutMember(out, "initialsAndPrefix", InitialsAndPrefix(initialsAndPrefix, v));
  PutMember(out, "surname", v.surname);
  PutMember(out, "company", v.company);
  PutMember(out, "street", v.street);
  char number[kHouseNumberSize];
  PutMember(out, "houseNumber", HouseNumberText(number, v));
  PutMember(out, "postalCode", v.postalcode);
  PutMember(out, "town", v.town);
  if (numbers) PutNumberMembers(out, v.typeCode, v.areaCode, v.localNumber);
  if (showInfo) {
    out.PutText(", \"info\": [");
    bool first = true;
    while (info.Next()) {
      if (!first) out.Put(',');
      WriteInfoObject(out, info, numbers);
      first = false;
    }
    out.Put(']');
  }
  out.Put('}');
}
