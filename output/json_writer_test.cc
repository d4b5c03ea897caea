/*
 * Compares whole JSON documents byte for byte with literal texts. Each document is built in a
 * captured stream: the head, the listings, each ended by a newline from the caller, then the foot.
 * Two fixed subscribers supply the values, and between them they show joined fields, empty fields,
 * quotes and bytes above 0x7F.
 */
#include "output/json_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "output/writer_test_support.h"

namespace {

using writer_test::CapturedStream;
using writer_test::FakeInfoLines;
using writer_test::MakeValues;
using writer_test::Texts;

class JsonWriterTest : public ::testing::Test {
 protected:
  // The block limit is shared by all streams, so a small size left by one test would carry over
  // into the next.
  void TearDown() override { SetOutputBlockSizeForTesting(0); }
};

Texts Jansen() {
  Texts t;
  t.areaCode = "020";
  t.localNumber = "1234567";
  t.initials = "J.P.";
  t.prefix = "van";
  t.surname = "Jansen";
  t.street = "Dorpsstraat";
  t.housenumber = 12;
  t.postfix = "a";
  t.postalcode = "1012AB";
  t.town = "Amsterdam";
  return t;
}

// \xfc and \xe9 are single ISO-8859-1 bytes. The house number is not set, and the expected texts
// show it as "0", not as an empty string.
Texts Muller() {
  Texts t;
  t.type = "m";
  t.areaCode = "06";
  t.localNumber = "12345678";
  t.surname = "M\xfcller";
  t.company = "Caf\xe9 \"De Kroon\"";
  return t;
}

// Head, two listings (the first with two info lines, the second with none)
// each ended by the caller's newline, and the foot.
std::string TwoListings(bool utf8) {
  CapturedStream out;
  out.get().SetUtf8Output(utf8);
  WriteJsonHead(out.get());
  // The 3 is the length of the area code: "0201234568" is expected as "020" and "1234568". The
  // second record has no number, so both parts come out empty.
  FakeInfoLines first({{"0201234568", 3, "fax"}, {"", 0, "Spreekuur"}});
  WriteJsonListing(out.get(), MakeValues(Jansen()), first, true);
  // After this newline the last byte is no longer the head's "[", which is what makes the next
  // listing start with its comma.
  out.get().Put('\n');
  FakeInfoLines second;
  WriteJsonListing(out.get(), MakeValues(Muller()), second, true);
  out.get().Put('\n');
  WriteJsonFoot(out.get(), false);
  return out.Text();
}

const char kTwoListings[] =
    "{\"subscribers\": [\n"
    "  {\"type\": \" \", \"areaCode\": \"020\", \"localNumber\": \"1234567\", "
    "\"initialsAndPrefix\": \"J.P. van\", \"surname\": \"Jansen\", \"company\": \"\", "
    "\"street\": \"Dorpsstraat\", \"houseNumber\": \"12 a\", \"postalCode\": \"1012AB\", "
    "\"town\": \"Amsterdam\", \"info\": [\n"
    "    {\"areaCode\": \"020\", \"localNumber\": \"1234568\", \"remarks\": \"fax\"},\n"
    "    {\"areaCode\": \"\", \"localNumber\": \"\", \"remarks\": \"Spreekuur\"}]}\n"
    ", {\"type\": \"m\", \"areaCode\": \"06\", \"localNumber\": \"12345678\", "
    "\"initialsAndPrefix\": \"\", \"surname\": \"M\xc3\xbcller\", "
    "\"company\": \"Caf\xc3\xa9 \\\"De Kroon\\\"\", \"street\": \"\", \"houseNumber\": \"0\", "
    "\"postalCode\": \"\", \"town\": \"\", \"info\": []}\n"
    "], \"truncated\": false}\n";

TEST_F(JsonWriterTest, ListingsArePartedByCommasWhateverTheBlockSize) {
  // The comma before a listing depends on the last byte written, which a
  // block written between the head and the listing must not lose.
  for (std::size_t block : {1, 2, 3, 17, 0}) {
    // At size 1 a two-byte UTF-8 pair never fits in the block and has to be split. Size 0 is the
    // normal block, which holds the whole document.
    SetOutputBlockSizeForTesting(block);
    EXPECT_EQ(TwoListings(true), kTwoListings) << "block " << block;
  }
}

TEST_F(JsonWriterTest, EmptyAndCutDocuments) {
  CapturedStream empty;
  WriteJsonHead(empty.get());
  // The foot's "]" directly follows the head's "[", because the line break after the bracket
  // belongs to the first listing.
  WriteJsonFoot(empty.get(), false);
  EXPECT_EQ(empty.Text(), "{\"subscribers\": [], \"truncated\": false}\n");

  CapturedStream cut;
  WriteJsonHead(cut.get());
  FakeInfoLines info;
  // UTF-8 output is off for this stream, so \xfc and \xe9 are expected unchanged: the conversion
  // is the stream's work, not the writer's.
  WriteJsonListing(cut.get(), MakeValues(Muller()), info, false);
  cut.get().Put('\n');
  WriteJsonFoot(cut.get(), true);
  EXPECT_EQ(cut.Text(),
            "{\"subscribers\": [\n"
            "  {\"type\": \"m\", \"areaCode\": \"06\", \"localNumber\": \"12345678\", "
            "\"initialsAndPrefix\": \"\", \"surname\": \"M\xfcller\", "
            "\"company\": \"Caf\xe9 \\\"De Kroon\\\"\", \"street\": \"\", \"houseNumber\": \"0\", "
            "\"postalCode\": \"\", \"town\": \"\"}\n"
            "], \"truncated\": true}\n");
  EXPECT_EQ(info.nextCalls, 0);  // without showInfo the info records are not read
}

TEST_F(JsonWriterTest, StringsAreEscaped) {
  const struct {
    const char* text;
    const char* json;
  } kCases[] = {
      {"", "\"\""},
      {"plain / text", "\"plain / text\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash\\", "\"back\\\\slash\\\\\""},
      {"\x01\x1f", "\"\\u0001\\u001f\""},
      {"tab\tcr\rlf\n", "\"tab\\u0009cr\\u000dlf\\u000a\""},
      {"del\x7f", "\"del\x7f\""},                // allowed as it is
      {"\xfc\x80\xff", "\"\xc3\xbc\xc2\x80\xc3\xbf\""},  // ISO-8859-1 as UTF-8
  };
  for (const auto& c : kCases) {
    CapturedStream out;
    // Needed for the last case, where 0xFC becomes C3 BC. The backslash escapes are 7-bit text,
    // which the conversion leaves alone.
    out.get().SetUtf8Output(true);
    PutJsonString(out.get(), c.text);
    EXPECT_EQ(out.Text(), c.json) << c.text;
  }
}

}  // namespace
