/*
 * Compares the XML output byte for byte, from the head and foot through the two element writers to
 * whole subscribers with their info records. Each case writes to a fresh CapturedStream, since its
 * text accumulates. The expected documents are written out in full and share nothing with the
 * writer's own tables, so a renamed, moved or dropped element makes a test fail.
 */
#include "output/xml_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "output/writer_test_support.h"

namespace {

using writer_test::CapturedStream;
using writer_test::FakeInfoLines;
using writer_test::MakeValues;
using writer_test::Texts;

// All of the head that follows the XML declaration. It does not depend on the encoding, so the
// three head cases share it. A new leaf element needs two changes here: in the content model of
// its parent and as a declaration of its own, at the place it has in the writer's list.
const char kDtdAndRoot[] =
    "<!DOCTYPE Zoekbaak [\n"
    "\t<!ELEMENT Zoekbaak (subscriber*)>\n"
    "\t<!ELEMENT subscriber (Phone?,AreaCodeLen?,Housenumber?,HousenumberPostfix?,Postalcode?,"
    "Surname?,Initials?,Prefix?,Company?,NumberType?,Street?,Town?,info*)>\n"
    "\t<!ELEMENT info (Phone?,AreaCodeLen?,Remarks?)>\n"
    "\t<!ELEMENT Phone (#PCDATA)>\n"
    "\t<!ELEMENT AreaCodeLen (#PCDATA)>\n"
    "\t<!ELEMENT Housenumber (#PCDATA)>\n"
    "\t<!ELEMENT HousenumberPostfix (#PCDATA)>\n"
    "\t<!ELEMENT Postalcode (#PCDATA)>\n"
    "\t<!ELEMENT Surname (#PCDATA)>\n"
    "\t<!ELEMENT Initials (#PCDATA)>\n"
    "\t<!ELEMENT Prefix (#PCDATA)>\n"
    "\t<!ELEMENT Company (#PCDATA)>\n"
    "\t<!ELEMENT NumberType (#PCDATA)>\n"
    "\t<!ELEMENT Street (#PCDATA)>\n"
    "\t<!ELEMENT Town (#PCDATA)>\n"
    "\t<!ELEMENT Remarks (#PCDATA)>\n"
    "]>\n"
    "<Zoekbaak>\n";

TEST(XmlWriter, HeadWithAndWithoutEncoding) {
  {
    CapturedStream out;
    WriteXmlHead(out.get(), "ISO-8859-1");
    EXPECT_EQ(out.Text(), std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n") +
                              kDtdAndRoot);
  }
  {
    CapturedStream out;
    WriteXmlHead(out.get(), "UTF-8");
    EXPECT_EQ(out.Text(), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                              kDtdAndRoot);
  }
  {
    // A null encoding drops the whole attribute, including the blank before it. With the foot
    // written directly after the head this is also the complete document for a search without
    // results, which subscriber* permits.
    CapturedStream out;
    WriteXmlHead(out.get(), nullptr);
    WriteXmlFoot(out.get());
    EXPECT_EQ(out.Text(),
              std::string("<?xml version=\"1.0\"?>\n") + kDtdAndRoot + "</Zoekbaak>\n");
  }
}

// The text is handed over through c_str(), so a zero byte in it would end it early.
struct TextCase {
  int depth;
  std::string text;
  std::string expected;
};

TEST(XmlWriter, TextElement) {
  // Covers absence, indentation, the five entities and the control bytes. Escaping is a single
  // pass: the apostrophe becomes &apos; and its ampersand is not escaped again. The six control
  // bytes give six question marks, while TAB, CR and the bytes 0x7F, 0x80 and 0xE9 come through
  // unchanged. The bar is no hex digit, so it can follow \x1f without becoming part of that
  // escape.
  const TextCase kCases[] = {
      {2, "", ""},
      {0, "Jansen", "<Surname>Jansen</Surname>\n"},
      {3, "Jansen", "\t\t\t<Surname>Jansen</Surname>\n"},
      {2, "A&B's <\"x\">", "\t\t<Surname>A&amp;B&apos;s &lt;&quot;x&quot;&gt;</Surname>\n"},
      {1, "\x01\x08\x0b\x0c\x0e\x1f|", "\t<Surname>??????|</Surname>\n"},
      {1, "a\tb\rc\x7f\x80\xe9", "\t<Surname>a\tb\rc\x7f\x80\xe9</Surname>\n"},
  };
  for (const TextCase& c : kCases) {
    CapturedStream out;
    WriteTextElement(out.get(), c.depth, "Surname", c.text.c_str());
    EXPECT_EQ(out.Text(), c.expected) << c.text;
  }
}

TEST(XmlWriter, NumberElement) {
  // The value 0 stands for an absent number and gives no output at all, not even the tabs.
  const struct {
    int depth;
    std::int32_t value;
    const char* expected;
  } kCases[] = {
      {2, 0, ""},
      {2, 3, "\t\t<AreaCodeLen>3</AreaCodeLen>\n"},
      {3, 12345, "\t\t\t<AreaCodeLen>12345</AreaCodeLen>\n"},
  };
  for (const auto& c : kCases) {
    CapturedStream out;
    WriteNumberElement(out.get(), c.depth, "AreaCodeLen", c.value);
    EXPECT_EQ(out.Text(), c.expected) << c.value;
  }
}

TEST(XmlWriter, SubscriberElements) {
  // areaCode and localNumber are set but must not show up: the XML carries the undivided phone and
  // the length of its area code. The blank type is not empty, so it does give a NumberType
  // element.
  const Texts every{.type = " ", .areaCode = "020", .localNumber = "1234567", .areaCodeLen = 3,
                    .phone = "0201234567", .initials = "A.B.", .prefix = "de",
                    .surname = "Vries", .company = "Bakkerij", .street = "Dorpsstraat",
                    .housenumber = 12, .postfix = "a", .postalcode = "1234AB",
                    .town = "Amsterdam"};
  FakeInfoLines none;
  CapturedStream out;
  WriteXmlListing(out.get(), MakeValues(every), none, false);
  EXPECT_EQ(out.Text(),
            "\t<subscriber>\n"
            "\t\t<Phone>0201234567</Phone>\n"
            "\t\t<AreaCodeLen>3</AreaCodeLen>\n"
            "\t\t<Housenumber>12</Housenumber>\n"
            "\t\t<HousenumberPostfix>a</HousenumberPostfix>\n"
            "\t\t<Postalcode>1234AB</Postalcode>\n"
            "\t\t<Surname>Vries</Surname>\n"
            "\t\t<Initials>A.B.</Initials>\n"
            "\t\t<Prefix>de</Prefix>\n"
            "\t\t<Company>Bakkerij</Company>\n"
            "\t\t<NumberType> </NumberType>\n"
            "\t\t<Street>Dorpsstraat</Street>\n"
            "\t\t<Town>Amsterdam</Town>\n"
            "\t</subscriber>");
  // Without showInfo the writer must not touch the records at all, whereas the plain listing calls
  // Next once.
  EXPECT_EQ(none.nextCalls, 0);
}

TEST(XmlWriter, AbsentValuesGiveNoElement) {
  // House number 0 with a postfix, no surname, area-code length 0, no type code.
  const Texts sparse{.type = "", .phone = "112", .company = "Alarm", .postfix = "bis"};
  FakeInfoLines none;
  CapturedStream out;
  // showInfo is on here, so this also shows that an empty set of records adds no info element.
  WriteXmlListing(out.get(), MakeValues(sparse), none, true);
  EXPECT_EQ(out.Text(),
            "\t<subscriber>\n"
            "\t\t<Phone>112</Phone>\n"
            "\t\t<HousenumberPostfix>bis</HousenumberPostfix>\n"
            "\t\t<Company>Alarm</Company>\n"
            "\t</subscriber>");
}

TEST(XmlWriter, InfoElements) {
  // The records lose one value after another: all three present, no remark, only a remark,
  // nothing. The last still gives a start and end tag, so the number of info elements equals the
  // number of records. The first remark is kept although it is exactly "fax", which the plain
  // listing would empty.
  FakeInfoLines info({{"0201112222", 3, "fax"},
                      {"0301112222", 3, ""},
                      {"", 0, "Zie 'ook'"},
                      {"", 0, ""}});
  CapturedStream out;
  WriteXmlListing(out.get(), MakeValues({.type = "m", .surname = "Vries"}), info, true);
  EXPECT_EQ(out.Text(),
            "\t<subscriber>\n"
            "\t\t<Surname>Vries</Surname>\n"
            "\t\t<NumberType>m</NumberType>\n"
            "\t\t<info>\n"
            "\t\t\t<Phone>0201112222</Phone>\n"
            "\t\t\t<AreaCodeLen>3</AreaCodeLen>\n"
            "\t\t\t<Remarks>fax</Remarks>\n"
            "\t\t</info>\n"
            "\t\t<info>\n"
            "\t\t\t<Phone>0301112222</Phone>\n"
            "\t\t\t<AreaCodeLen>3</AreaCodeLen>\n"
            "\t\t</info>\n"
            "\t\t<info>\n"
            "\t\t\t<Remarks>Zie &apos;ook&apos;</Remarks>\n"
            "\t\t</info>\n"
            "\t\t<info>\n"
            "\t\t</info>\n"
            "\t</subscriber>");
}

}  // namespace
