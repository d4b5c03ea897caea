#include "output/vcard_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/writer_test_support.h"

namespace {

using writer_test::CapturedStream;
using writer_test::FakeInfoLines;
using writer_test::MakeValues;
using writer_test::Texts;

// ISO-8859-1 bytes as UTF-8, as a converting stream writes them.
std::string Utf8(const std::string& latin1) {
  std::string utf8;
  for (char c : latin1) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (b >> 6));
      utf8 += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return utf8;
}

std::string Line(const char* name, const std::vector<const char*>& values, bool utf8) {
  CapturedStream out;
  out.get().SetUtf8Output(utf8);
  PutVcardLine(out.get(), name, values.data(), values.size());
  return out.Text();
}

std::string X(std::size_t n) { return std::string(n, 'x'); }

// The rules of a content line: "\", "," and ";" escaped with a backslash, a
// newline as \n, inside each component of a structured value, the
// components parted by a bare ";"; a line of more than 75 octets folded by
// CR LF and a blank before the piece that would pass the 75th octet, never
// inside a UTF-8 character or an escape.
TEST(VcardWriter, LinesAreEscapedAndFolded) {
  struct Case {
    const char* label;
    const char* name;
    std::vector<const char*> values;  // ISO-8859-1
    std::string line;                 // UTF-8
  };
  // Named, since the cases keep pointers to them.
  const std::string x69 = X(69), x70 = X(70), x71 = X(70) + "y", x73 = X(73), x200 = X(200);
  const std::string umlautAt75 = X(68) + "\xfc", umlautAt76 = X(69) + "\xfcy";
  const std::string commaAt76 = X(69) + ",";
  const std::string umlautAt76Again = X(143) + "\xe9";
  const Case kCases[] = {
      {"empty", "NOTE:", {""}, "NOTE:\r\n"},
      {"escapes", "NOTE:", {"a,b;c\\d:e"}, "NOTE:a\\,b\\;c\\\\d:e\r\n"},
      {"newline", "NOTE:", {"een\ntwee\n"}, "NOTE:een\\ntwee\\n\r\n"},
      {"control bytes", "NOTE:", {"a\rb\tc\x01\x1f\x7f"}, "NOTE:a?b?c???\r\n"},
      {"Latin-1 letters", "FN:", {"M\xfcller \xc7" "elik"}, "FN:M\xc3\xbcller \xc3\x87" "elik\r\n"},
      {"components", "N:", {"van der Berg", "P.W.", "", "", ""}, "N:van der Berg;P.W.;;;\r\n"},
      {"escapes in components", "ADR;TYPE=home:", {"", "Kerk;straat 1", "Den Haag, centrum"},
       "ADR;TYPE=home:;Kerk\\;straat 1;Den Haag\\, centrum\r\n"},
      {"75 octets", "NOTE:", {x70.c_str()}, "NOTE:" + x70 + "\r\n"},
      {"76 octets", "NOTE:", {x71.c_str()}, "NOTE:" + x70 + "\r\n y\r\n"},
      {"folded twice", "NOTE:", {x200.c_str()},
       "NOTE:" + X(70) + "\r\n " + X(74) + "\r\n " + X(56) + "\r\n"},
      {"a letter that ends at 75", "NOTE:", {umlautAt75.c_str()},
       "NOTE:" + X(68) + "\xc3\xbc\r\n"},
      {"a letter across 75", "NOTE:", {umlautAt76.c_str()},
       "NOTE:" + x69 + "\r\n \xc3\xbcy\r\n"},
      {"an escape across 75", "NOTE:", {commaAt76.c_str()}, "NOTE:" + x69 + "\r\n \\,\r\n"},
      {"a letter across 75 of a continuation", "NOTE:", {umlautAt76Again.c_str()},
       "NOTE:" + x70 + "\r\n " + X(73) + "\r\n \xc3\xa9\r\n"},
      {"a separator across 75", "N:", {x73.c_str(), "P."}, "N:" + X(73) + "\r\n ;P.\r\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Line(c.name, c.values, true), c.line) << c.label;
    // A stream that does not convert (a chunk of the threaded listing,
    // converted afterwards) folds at the same places.
    EXPECT_EQ(Utf8(Line(c.name, c.values, false)), c.line) << c.label << ", converted later";
  }
}

std::string Card(const ListingValues& values, FakeInfoLines& info, bool showInfo) {
  CapturedStream out;
  out.get().SetUtf8Output(true);
  WriteVcardListing(out.get(), values, info, showInfo);
  out.get().Put('\n');  // as the caller ends every listing
  return out.Text();
}

Texts Berg() {
  Texts t;
  t.type = "t";
  t.areaCode = "020";
  t.localNumber = "6241111";
  t.initials = "P.W.";
  t.prefix = "van der";
  t.surname = "Berg";
  t.company = "Berg, Schilders";
  t.street = "Prinsengracht";
  t.housenumber = 263;
  t.postfix = "A";
  t.postalcode = "1016GV";
  t.town = "Amsterdam";
  return t;
}

TEST(VcardWriter, ACardWithItsExtraLines) {
  ListingValues v = MakeValues(Berg());
  v.subscriberId = 1234;
  FakeInfoLines info({{"0206241112", 3, "fax"},
                      {"", 0, "Open ma t/m vr"},
                      {"0612345678", 2, "mobiele telefoon"},
                      {"", 0, ""},
                      {"0206241113", 3, "Werkplaats; achterom"}});
  EXPECT_EQ(Card(v, info, true),
            "BEGIN:VCARD\r\n"
            "VERSION:3.0\r\n"
            "N:van der Berg;P.W.;;;\r\n"
            "FN:P.W. van der Berg\r\n"
            "ORG:Berg\\, Schilders\r\n"
            "ADR;TYPE=work:;;Prinsengracht 263 A;Amsterdam;;1016GV;Nederland\r\n"
            "TEL;TYPE=voice:+31 20 6241111\r\n"
            "TEL;TYPE=fax:+31 20 6241112\r\n"
            "TEL;TYPE=cell:+31 6 12345678\r\n"
            "TEL;TYPE=voice:+31 20 6241113\r\n"
            "NOTE:fax\\nOpen ma t/m vr\\nmobiele telefoon\\nWerkplaats\\; achterom\r\n"
            "UID:urn:zoekbaak:subscriber:1234\r\n"
            "END:VCARD\r\n");

  // Without showInfo the extra lines are not read, and give no TEL and no NOTE.
  FakeInfoLines unread({{"0206241112", 3, "fax"}});
  const std::string card = Card(v, unread, false);
  EXPECT_EQ(unread.nextCalls, 0);
  EXPECT_EQ(card.find("TEL;TYPE=fax"), std::string::npos) << card;
  EXPECT_EQ(card.find("NOTE"), std::string::npos) << card;
}

// N, FN, ORG and ADR by what the listing has.
TEST(VcardWriter, NameAndAddressLines) {
  struct Case {
    const char* initials;
    const char* prefix;
    const char* surname;
    const char* company;
    const char* street;
    const char* town;
    std::string lines;  // from N up to TEL
  };
  const Case kCases[] = {
      {"J.", "", "Jansen", "", "Dorpsstraat", "Amsterdam",
       "N:Jansen;J.;;;\r\nFN:J. Jansen\r\n"
       "ADR;TYPE=home:;;Dorpsstraat 12;Amsterdam;;1012AB;Nederland\r\n"},
      {"", "van der", "Berg", "", "", "",
       "N:van der Berg;;;;\r\nFN:van der Berg\r\nADR;TYPE=home:;;;;;1012AB;Nederland\r\n"},
      {"", "", "", "Zoekbaak & Co", "Overtoom", "",
       "N:;;;;\r\nFN:Zoekbaak & Co\r\nORG:Zoekbaak & Co\r\n"
       "ADR;TYPE=work:;;Overtoom 12;;;1012AB;Nederland\r\n"},
      {"", "", "Klantenservice", "Zoekbaak & Co", "", "Utrecht",
       "N:Klantenservice;;;;\r\nFN:Klantenservice\r\nORG:Zoekbaak & Co\r\n"
       "ADR;TYPE=work:;;;Utrecht;;1012AB;Nederland\r\n"},
      {"A.", "de", "", "", "", "",
       "N:de;A.;;;\r\nFN:A. de\r\nADR;TYPE=home:;;;;;1012AB;Nederland\r\n"},
  };
  for (const Case& c : kCases) {
    Texts t;
    t.areaCode = "020";
    t.localNumber = "1234567";
    t.initials = c.initials;
    t.prefix = c.prefix;
    t.surname = c.surname;
    t.company = c.company;
    t.street = c.street;
    t.housenumber = 12;
    t.postalcode = "1012AB";
    t.town = c.town;
    FakeInfoLines info;
    const std::string card = Card(MakeValues(t), info, false);
    const std::string head = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    EXPECT_EQ(card.substr(0, card.find("TEL;")), head + c.lines) << c.surname << c.company;
  }

  // Without street, town and postcode there is no address.
  Texts bare;
  bare.surname = "Jansen";
  FakeInfoLines info;
  EXPECT_EQ(Card(MakeValues(bare), info, false),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Jansen;;;;\r\nFN:Jansen\r\n"
            "UID:urn:zoekbaak:subscriber:0\r\nEND:VCARD\r\n");
}

// The number in its international form, its type by the type shown.
TEST(VcardWriter, Numbers) {
  struct Case {
    const char* type;
    const char* areaCode;
    const char* localNumber;
    const char* line;
  };
  const Case kCases[] = {
      {" ", "020", "6241111", "TEL;TYPE=voice:+31 20 6241111"},
      {"m", "06", "12345678", "TEL;TYPE=cell:+31 6 12345678"},
      {"f", "0104", "110000", "TEL;TYPE=fax:+31 104 110000"},
      {"g", "0800", "0221", "TEL;TYPE=voice:+31 800 0221"},
      {"t", "", "0201234567", "TEL;TYPE=voice:+31 201234567"},
      {"", "", "112", "TEL;TYPE=voice:112"},
      {"x", "0031", "201234567", "TEL;TYPE=voice:0031-201234567"},
      {" ", "0", "1234", "TEL;TYPE=voice:0-1234"},
  };
  for (const Case& c : kCases) {
    Texts t;
    t.type = c.type;
    t.areaCode = c.areaCode;
    t.localNumber = c.localNumber;
    t.surname = "Jansen";
    FakeInfoLines info;
    const std::string card = Card(MakeValues(t), info, false);
    EXPECT_NE(card.find(std::string("\r\n") + c.line + "\r\nUID:"), std::string::npos)
        << c.line << " in\n" << card;
  }
  // No number, no TEL.
  Texts none;
  none.surname = "Jansen";
  FakeInfoLines info;
  EXPECT_EQ(Card(MakeValues(none), info, false).find("TEL"), std::string::npos);
}

}  // namespace
