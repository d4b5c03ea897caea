// Control bytes in a directory's texts never reach the reader as they are:
// the plain, CSV and HTML writers show each byte 1 to 31 as "?", the XML
// writer those that XML forbids (TAB, LF and CR are allowed there), and the
// JSON writer writes each as its escape \u00XX, so the value reads back whole;
// the contact cards show each as "?" too, but for LF, which a card's value
// holds as its escape \n (and the cards' own lines end with CR LF).

#include <gtest/gtest.h>

#include <string>

#include "output/output_format.h"
#include "output/writer_test_support.h"

namespace {

using writer_test::CapturedStream;
using writer_test::FakeInfoLines;
using writer_test::MakeValues;
using writer_test::Texts;

// An escape sequence that would recolour a terminal, a CR that would
// overwrite the line, a TAB, a bell.
const char kSurname[] = "Ja\x1b[31mn\rsen\t\x01";
const char kStreet[] = "Dorp\x1fstraat";
const char kRemarks[] = "winkel\x07\x0b";

std::string Write(OutputFormat format) {
  Texts t;
  t.surname = kSurname;
  t.street = kStreet;
  t.housenumber = 3;
  t.localNumber = "123\x02";
  FakeInfoLines info({{"0201234567", 3, kRemarks}});
  CapturedStream out;
  OutputFormatRowOf(format).listing(out.get(), MakeValues(t), info, true);
  return out.Text();
}

TEST(ControlBytes, ShownAsQuestionMarks) {
  struct Case {
    const char* name;
    OutputFormat format;
    const char* allowed;  // control bytes the format may write itself
    // How the surname, the street and the remarks show; nullptr: with "?".
    const char* surname = nullptr;
    const char* street = nullptr;
    const char* remarks = nullptr;
  };
  const Case kCases[] = {
      {"plain", OutputFormat::kPlain, "\n"}, {"csv", OutputFormat::kCsv, "\n"},
      {"csv extended", OutputFormat::kCsvExtended, "\n"}, {"html", OutputFormat::kHtml, "\n"},
      {"xml", OutputFormat::kXml, "\t\n\r", "Ja?[31mn\rsen\t?"},
      {"json", OutputFormat::kJson, "\n", "\"Ja\\u001b[31mn\\u000dsen\\u0009\\u0001\"",
       "\"Dorp\\u001fstraat\"", "\"winkel\\u0007\\u000b\""},
      {"vcard", OutputFormat::kVcard, "\r\n"},
  };
  for (const Case& c : kCases) {
    std::string text = Write(c.format);
    for (char b : text) {
      if (b >= 1 && b < 0x20) {
        EXPECT_NE(std::string(c.allowed).find(b), std::string::npos)
            << c.name << ": control byte " << int{b} << " in\n" << text;
      }
    }
    EXPECT_NE(text.find(c.surname != nullptr ? c.surname : "Ja?[31mn?sen??"), std::string::npos)
        << c.name << "\n" << text;
    EXPECT_NE(text.find(c.street != nullptr ? c.street : "Dorp?straat"), std::string::npos)
        << c.name << "\n" << text;
    EXPECT_NE(text.find(c.remarks != nullptr ? c.remarks : "winkel??"), std::string::npos)
        << c.name << "\n" << text;
  }
}

}  // namespace
