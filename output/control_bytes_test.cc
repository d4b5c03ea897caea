// Control bytes in a directory's texts never reach the reader as they are:
// the plain, CSV and HTML writers show each byte 1 to 31 as "?", the XML
// writer those that XML forbids (TAB, LF and CR are allowed there).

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
  };
  const Case kCases[] = {
      {"plain", OutputFormat::kPlain, "\n"}, {"csv", OutputFormat::kCsv, "\n"},
      {"csv extended", OutputFormat::kCsvExtended, "\n"}, {"html", OutputFormat::kHtml, "\n"},
      {"xml", OutputFormat::kXml, "\t\n\r"},
  };
  for (const Case& c : kCases) {
    std::string text = Write(c.format);
    for (char b : text) {
      if (b >= 1 && b < 0x20) {
        EXPECT_NE(std::string(c.allowed).find(b), std::string::npos)
            << c.name << ": control byte " << int{b} << " in\n" << text;
      }
    }
    bool xml = c.format == OutputFormat::kXml;
    EXPECT_NE(text.find(xml ? "Ja?[31mn\rsen\t?" : "Ja?[31mn?sen??"), std::string::npos)
        << c.name << "\n" << text;
    EXPECT_NE(text.find("Dorp?straat"), std::string::npos) << c.name << "\n" << text;
    EXPECT_NE(text.find("winkel??"), std::string::npos) << c.name << "\n" << text;
  }
}

}  // namespace
