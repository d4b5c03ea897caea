#include "search/query.h"

#include <gtest/gtest.h>

#include <string>

#include "base/fail.h"

namespace {

std::string Text(const char* value) { return value == nullptr ? "(none)" : value; }

// A value as the search reads it, or the message it is refused with.
std::string Read(const std::string& text, ValueEncoding encoding) {
  try {
    return SearchValue(text, encoding, "name");
  } catch (const FatalError& error) {
    return std::string("! ") + error.Text();
  }
}

// UTF-8 as people's devices write it: composed (NFC) before it becomes
// ISO-8859-1, the invisible characters dropped; other bytes by encoding.
TEST(SearchValue, TextAsDevicesWriteIt) {
  struct Case {
    const char* text;
    ValueEncoding encoding;
    const char* expected;
  };
  const Case kCases[] = {
      {"Jansen", ValueEncoding::kUtf8, "Jansen"},
      {"M\xc3\xbcller", ValueEncoding::kUtf8, "M\xfcller"},
      // u and a combining diaeresis (U+0308): the one letter.
      {"Mu\xcc\x88ller", ValueEncoding::kUtf8, "M\xfcller"},
      {"Mu\xcc\x88ller", ValueEncoding::kUtf8OrLatin1, "M\xfcller"},
      {"E\xcc\x81mile", ValueEncoding::kUtf8, "\xc9mile"},
      // Zero-width space, non-joiner, joiner, word joiner, byte-order mark.
      {"\xe2\x80\x8bJan\xe2\x80\x8c\xe2\x80\x8dsen\xe2\x81\xa0\xef\xbb\xbf", ValueEncoding::kUtf8,
       "Jansen"},
      // A no-break space becomes ISO-8859-1's, which the query drops
      // around a value.
      {"Jansen\xc2\xa0", ValueEncoding::kUtf8, "Jansen\xa0"},
      {"\xc5\x81\xc3\xb3" "d\xc5\xba", ValueEncoding::kUtf8,
       "! Het teken U+0141 in \xc5\x81\xc3\xb3" "d\xc5\xba komt niet voor in de gids (ISO-8859-1)"},
      // A combining mark with no composed letter in ISO-8859-1.
      {"Jansen\xcc\x88", ValueEncoding::kUtf8,
       "! Het teken U+0308 in Jansen\xcc\x88 komt niet voor in de gids (ISO-8859-1)"},
      {"M\xfcller", ValueEncoding::kUtf8, "! De waarde van name is geen geldige UTF-8"},
      {"M\xfcller", ValueEncoding::kUtf8OrLatin1, "M\xfcller"},
      {"Mu\xcc\x88ller", ValueEncoding::kLatin1, "Mu\xcc\x88ller"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Read(c.text, c.encoding), c.expected) << c.text;
}

// Every text loses the blanks and no-break spaces around it.
TEST(Query, TextsLoseTheBlanksAroundThem) {
  Query q;
  q.SetName(" Jansen\xa0", "\xa0P.W. ");
  q.SetNamePrefix("  jans ");
  q.SetSoundName("\xa0" "Deikstra");
  q.SetNamePattern(" ^Jans ");
  q.SetStreet(" Rozengracht 15 a ");
  q.SetPostcode("\xa0" "1016\xa0GV\xa0");
  q.SetTown("Amsterdam ");
  q.SetNumberTypes(" sf ");
  q.SetText(" schoen\xa0");
  q.SetPhone("\xa0" "020 624 1111\xa0");
  EXPECT_EQ(Text(q.Name()), "Jansen P.W.");
  EXPECT_EQ(Text(q.NamePrefix()), "jans");
  EXPECT_EQ(Text(q.SoundName()), "Deikstra");
  EXPECT_EQ(Text(q.NamePattern()), "^Jans");
  EXPECT_EQ(Text(q.StreetPrefix()), "Rozengracht");
  EXPECT_EQ(q.StreetHousenumber(), 15);
  EXPECT_EQ(Text(q.StreetHousenumberPostfix()), "a");
  EXPECT_EQ(Text(q.PostcodeFrom()), "1016GV");
  EXPECT_EQ(Text(q.TownPrefix()), "Amsterdam");
  EXPECT_EQ(Text(q.NumberTypes()), "tf");
  EXPECT_EQ(Text(q.GlobalText()), "schoen");
  EXPECT_EQ(Text(q.Phone()), "0206241111");
  q.ExactNameAsPrefix();
  EXPECT_EQ(Text(q.Name()), "(none)");
  EXPECT_EQ(Text(q.NamePrefix()), "Jansen");
}

// The phone text as people write it, at home and abroad.
TEST(PhoneNumberDigits, AsPeopleWriteIt) {
  struct Case {
    const char* text;
    const char* digits;
  };
  const Case kCases[] = {
      {"020-6241111", "0206241111"},
      {"(020) 624 11 11", "0206241111"},
      {"020/624.11.11", "0206241111"},
      {"+31 20 6241111", "0206241111"},
      {"+31206241111", "0206241111"},
      {"0031 20 624 1111", "0206241111"},
      {"+31 (0)20 624 1111", "0206241111"},
      {"+31 (0) 20-6241111", "0206241111"},
      {"+31 020 6241111", "0206241111"},
      {"\xa0+31\xa0" "20\xa0" "624\xa0" "1111\xa0", "0206241111"},
      {"06-12345678", "0612345678"},
      {"+32 2 555 1111", "+3225551111"},  // another country: searched as given
      {"020x6241111", "020x6241111"},     // left for the field's own checks
      {"+31", ""},
      {" - ( ) ", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(PhoneNumberDigits(c.text), c.digits) << c.text;
}

// The front's limits are the schema's widths.
TEST(QueryLimits, FollowTheFields) {
  EXPECT_EQ(query_limits::Surname(), 60u);
  EXPECT_EQ(query_limits::Initials(), 40u);
  EXPECT_EQ(query_limits::Town(), 50u);
  EXPECT_EQ(query_limits::Text(), 120u);
  EXPECT_EQ(query_limits::Street(), 40u + 1 + 5 + 1 + 15);
}

}  // namespace
