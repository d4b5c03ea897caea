/*
 * Checks the HTML table text character for character: head and foot, type words, subscriber rows
 * and info rows. Write sends one listing through a captured stream, and Row builds the expected
 * subscriber row from six cell texts, so a case spells out just the contents. Row adds nothing but
 * tags and layout, which leaves escapes and fillers to the expected texts themselves.
 */
#include "output/html_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "output/writer_test_support.h"

namespace {

using writer_test::CapturedStream;
using writer_test::FakeInfoLines;
using writer_test::MakeValues;
using writer_test::Texts;

std::string Write(const Texts& t, FakeInfoLines& info, bool showInfo) {
  CapturedStream out;
  WriteHtmlListing(out.get(), MakeValues(t), info, showInfo);
  return out.Text();
}

// The arguments go in as they stand, so callers pass text already escaped, "&nbsp;" for a filled
// empty cell, and the town with its trailing space. The result has no final newline, as the writer
// leaves the row open.
std::string Row(const char* type, const char* number, const char* name, const char* street,
                const char* postalcode, const char* town) {
  return std::string(" <TR>\n") + "  <TD ALIGN=LEFT>" + type + "</TD>\n" +
         "  <TD ALIGN=LEFT>" + number + "</TD>\n" + "  <TD ALIGN=LEFT>" + name + "</TD>\n" +
         "  <TD ALIGN=LEFT>" + street + "</TD>\n" + "  <TD ALIGN=LEFT>" + postalcode +
         "</TD>\n" + "  <TD ALIGN=LEFT>" + town + "</TD>\n" + " </TR>";
}

TEST(HtmlWriter, HeadAndFoot) {
  CapturedStream out;
  WriteHtmlHead(out.get());
  WriteHtmlFoot(out.get());
  EXPECT_EQ(out.Text(),
            "<TABLE WIDTH=\"100%\" BORDER>\n"
            " <TR>\n"
            "  <TH ALIGN=LEFT>Soort</TH>\n"
            "  <TH ALIGN=LEFT>Nummer</TH>\n"
            "  <TH ALIGN=LEFT>Naam</TH>\n"
            "  <TH ALIGN=LEFT>Straat</TH>\n"
            "  <TH ALIGN=LEFT>Postcode</TH>\n"
            "  <TH ALIGN=LEFT>Woonplaats</TH>\n"
            " </TR>\n"
            "</TABLE>\n");
}

// Four codes reach the default "tel": a space, the empty text, an unknown letter and the capital
// "F", as the match is case-sensitive.
TEST(HtmlWriter, TypeWords) {
  const struct {
    const char* code;
    const char* word;
  } kCases[] = {{"f", "fax"}, {"g", "gratis"}, {"m", "mobiel"}, {"t", "tarief"},
                {" ", "tel"}, {"", "tel"},     {"x", "tel"},    {"F", "tel"}};
  for (const auto& c : kCases) EXPECT_STREQ(HtmlTypeWord(c.code), c.word) << c.code;
}

// The expected text is a std::string that owns its characters, because Row returns a temporary
// that a plain pointer would outlive.
struct RowCase {
  const char* what;
  Texts values;
  std::string expected;
};

// In the street cell each part needs the one before it: "Laan" with number 0 and postfix "bis"
// gives just "Laan", and number 3 without a street gives "&nbsp;".
TEST(HtmlWriter, SubscriberRows) {
  const RowCase kCases[] = {
      {"every cell",
       {.type = " ", .areaCode = "020", .localNumber = "1234567", .initials = "A.B.",
        .prefix = "de", .surname = "Vries", .company = "Bakkerij", .street = "Dorpsstraat",
        .housenumber = 12, .postfix = "a", .postalcode = "1234AB", .town = "Amsterdam"},
       Row("tel", "020-1234567", "A.B. de Vries, Bakkerij", "Dorpsstraat 12 a", "1234AB",
           "Amsterdam ")},
      {"empty street, postal code and town; empty name and number stay empty",
       {.type = "t"},
       Row("tarief", "", "", "&nbsp;", "&nbsp;", "&nbsp;")},
      {"house number 0 hides the postfix; no area code, no dash",
       {.type = "g", .localNumber = "08001234", .surname = "Gratis", .street = "Laan",
        .postfix = "bis"},
       Row("gratis", "08001234", "Gratis", "Laan", "&nbsp;", "&nbsp;")},
      {"a house number without street is not shown",
       {.type = "f", .surname = "Fax", .housenumber = 3, .town = "Ede"},
       Row("fax", "", "Fax", "&nbsp;", "&nbsp;", "Ede ")},
      {"directory texts are escaped, the apostrophe stays",
       {.type = "m", .areaCode = "06", .localNumber = "12345678", .surname = "D'Ancona & <Zn>",
        .company = "\"De Kroon\"", .street = "A&B-straat", .housenumber = 1,
        .postfix = "<1>", .postalcode = "1&2", .town = "'s-Hertogenbosch"},
       Row("mobiel", "06-12345678", "D'Ancona &amp; &lt;Zn&gt;, &quot;De Kroon&quot;",
           "A&amp;B-straat 1 &lt;1&gt;", "1&amp;2", "'s-Hertogenbosch ")},
  };
  for (const RowCase& c : kCases) {
    // One record is at hand although info is off, so nextCalls staying 0 shows that the writer did
    // not ask for it.
    FakeInfoLines info({{"0201112222", 3, "fax"}});
    EXPECT_EQ(Write(c.values, info, false), c.expected) << c.what;
    EXPECT_EQ(info.nextCalls, 0) << c.what;
  }
}

TEST(HtmlWriter, InfoRows) {
  // A number with area code, a record with neither number nor remarks, and a number without area
  // code whose remarks need escaping.
  FakeInfoLines info({{"0201112222", 3, "fax"}, {"", 0, ""}, {"112", 0, "Nood & <hulp>"}});
  // Each info row begins with a newline and also ends with one, so a blank line parts two info
  // rows, while the first follows the subscriber's open row directly.
  EXPECT_EQ(Write({.type = " ", .surname = "Vries"}, info, true),
            Row("tel", "", "Vries", "&nbsp;", "&nbsp;", "&nbsp;") +
                "\n"
                " <TR>\n"
                "  <TD ALIGN=LEFT>&nbsp;</TD>\n"
                "  <TD ALIGN=LEFT>020-1112222</TD>\n"
                "  <TD ALIGN=LEFT COLSPAN=4>fax</TD>\n"
                " </TR>\n"
                "\n"
                " <TR>\n"
                "  <TD ALIGN=LEFT>&nbsp;</TD>\n"
                "  <TD ALIGN=LEFT>&nbsp;</TD>\n"
                "  <TD ALIGN=LEFT COLSPAN=4>&nbsp;</TD>\n"
                " </TR>\n"
                "\n"
                " <TR>\n"
                "  <TD ALIGN=LEFT>&nbsp;</TD>\n"
                "  <TD ALIGN=LEFT>112</TD>\n"
                "  <TD ALIGN=LEFT COLSPAN=4>Nood &amp; &lt;hulp&gt;</TD>\n"
                " </TR>\n");
  // Three calls deliver a record and the fourth reports the end, which stops the loop.
  EXPECT_EQ(info.nextCalls, 4);
}

}  // namespace
