#include "server/search_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fail.h"
#include "search/query.h"

namespace {

// The conditions of the query a request becomes, in the command line's
// letters and joined by "|" (-s and -p with their house numbers, -r as the
// stored codes, -t as the digits searched), or the message it is refused
// with.
std::string Described(const Query& q) {
  std::string joined;
  auto add = [&](const char* option, const char* value) {
    if (value != nullptr) joined += (joined.empty() ? "" : "|") + std::string(option) + value;
  };
  auto number = [](std::int32_t n) { return n != 0 ? " " + std::to_string(n) : std::string(); };
  add("-n", q.Name());
  add("-b", q.NamePrefix());
  add("-f", q.SoundName());
  add("-d", q.NamePattern());
  if (q.StreetPrefix() != nullptr) {
    std::string street = q.StreetPrefix() + number(q.StreetHousenumber());
    if (q.StreetHousenumberPostfix() != nullptr) street += std::string(" ") + q.StreetHousenumberPostfix();
    add("-s", street.c_str());
  }
  if (q.PostcodeFrom() != nullptr) {
    std::string code = q.PostcodeFrom();
    if (q.PostcodeTo() != nullptr) code += std::string("-") + q.PostcodeTo();
    code += number(q.PostcodeHousenumber());
    add("-p", code.c_str());
  }
  add("-w", q.TownPrefix());
  add("-r", q.NumberTypes());
  add("-g", q.GlobalText());
  add("-t", q.Phone());
  if (q.ExtraLines()) add("-i", "");
  return joined;
}

std::string Arguments(const std::string& query) {
  try {
    SearchRequest r = ReadSearchRequest(DecodeQuery(query), 20, 100);
    return Described(r.query) + " limit " + std::to_string(r.limit) + " offset " +
           std::to_string(r.offset);
  } catch (const FatalError& error) {
    return std::string("! ") + error.Text();
  }
}

TEST(SearchRequest, ParametersBecomeTheProgramsOptions) {
  struct Case {
    const char* query;
    const char* expected;
  };
  const Case kCases[] = {
      {"", " limit 20 offset 0"},
      {"name=Jansen", "-nJansen limit 20 offset 0"},
      {"name=Jansen&initials=P.W.", "-nJansen P.W. limit 20 offset 0"},
      {"name=jans&match=begins", "-bjans limit 20 offset 0"},
      {"name=de+Fries&match=sounds", "-fde Fries limit 20 offset 0"},
      {"begins=jans&sounds=Dykstra", "-bjans|-fDykstra limit 20 offset 0"},
      // A value that starts like an option stays the option's value.
      {"name=-x", "-n-x limit 20 offset 0"},
      {"name=M%C3%BCller", "-nM\xfcller limit 20 offset 0"},
      {"street=Rozengracht+15&postcode=1011-1016&town=amst",
       "-sRozengracht 15|-p1011-1016|-wamst limit 20 offset 0"},
      {"types=s&types=m&text=schoen", "-rtm|-gschoen limit 20 offset 0"},
      {"pattern=%5EJans%2Ben", "-d^Jans+en limit 20 offset 0"},
      // Numbers as people write them; the country code as the trunk 0.
      {"phone=%2B31+20+6241111", "-t0206241111 limit 20 offset 0"},
      {"phone=0031206241111", "-t0206241111 limit 20 offset 0"},
      {"phone=%2B31+(0)20+624+11+11", "-t0206241111 limit 20 offset 0"},
      {"phone=(020)+624+11+11", "-t0206241111 limit 20 offset 0"},
      {"extra=1&limit=5&offset=10", "-i limit 5 offset 10"},
      // Empty values, as a form sends them, are not given.
      {"name=&street=&extra=&limit=", " limit 20 offset 0"},
      {"name=A&&limit=3", "-nA limit 3 offset 0"},
      // The page's boxes: q a number as people write it or else a name
      // (match and initials as for name), where a postcode when it starts
      // with a digit or else a town.
      {"q=Jansen", "-nJansen limit 20 offset 0"},
      {"q=Jansen+P.W.", "-nJansen P.W. limit 20 offset 0"},
      {"q=Jansen&initials=P", "-nJansen P limit 20 offset 0"},
      {"q=jans&match=begins", "-bjans limit 20 offset 0"},
      {"q=de+Fries&match=sounds", "-fde Fries limit 20 offset 0"},
      {"q=%2B31+(0)20+624+1111", "-t0206241111 limit 20 offset 0"},
      {"q=020-6241111&match=begins", "-t0206241111 limit 20 offset 0"},
      {"q=112", "-t112 limit 20 offset 0"},
      {"q=Jansen+2", "-nJansen 2 limit 20 offset 0"},
      {"q=-", "-n- limit 20 offset 0"},
      {"where=Amsterdam", "-wAmsterdam limit 20 offset 0"},
      {"where=%27s-Hertogenbosch", "-w's-Hertogenbosch limit 20 offset 0"},
      {"where=1016+gv+263", "-p1016GV 263 limit 20 offset 0"},
      {"where=+1011-1016", "-p1011-1016 limit 20 offset 0"},
      {"q=Jansen&where=Amsterdam&street=Prinsengracht",
       "-nJansen|-sPrinsengracht|-wAmsterdam limit 20 offset 0"},
      {"q=Jansen&phone=020-6241111&where=1016&town=Amsterdam",
       "-nJansen|-p1016|-wAmsterdam|-t0206241111 limit 20 offset 0"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Arguments(c.query), c.expected) << c.query;
}

TEST(SearchRequest, BadParametersAreRefusedWithAMessage) {
  struct Case {
    const char* query;
    const char* expected;
  };
  const Case kCases[] = {
      {"naam=Jansen", "! Onbekende parameter naam"},
      {"name=A&name=B", "! Parameter name is dubbel"},
      {"name=%C5%81%C3%B3d%C5%BA",
       "! Het teken U+0141 in \xc5\x81\xc3\xb3" "d\xc5\xba komt niet voor in de gids (ISO-8859-1)"},
      {"name=M%FCller", "! De waarde van name is geen geldige UTF-8"},
      {"town=%C3", "! De waarde van town is geen geldige UTF-8"},
      {"name=%4", "! De zoekvraag is niet goed gecodeerd: name=%4"},
      {"name=%zz", "! De zoekvraag is niet goed gecodeerd: name=%zz"},
      {"name=a%00b", "! De zoekvraag is niet goed gecodeerd: name=a%00b"},
      {"limit=0", "! Ongeldige waarde 0 voor limit (een getal van 1 tot en met 100)"},
      {"limit=101", "! Ongeldige waarde 101 voor limit (een getal van 1 tot en met 100)"},
      {"limit=5x", "! Ongeldige waarde 5x voor limit (een getal van 1 tot en met 100)"},
      {"offset=-1", "! Ongeldige waarde -1 voor offset (een getal van 0 tot en met 1000000000)"},
      {"extra=yes", "! Ongeldige waarde yes voor extra (1)"},
      {"name=A&match=soundex", "! Ongeldige waarde soundex voor match (exact, begins of sounds)"},
      {"town=", " limit 20 offset 0"},
      {"name=Jans&match=begins&initials=P",
       "! Voorletters (initials) alleen bij een precieze naam (name, match=exact)"},
      {"initials=P", "! Voorletters (initials) alleen bij een precieze naam (name, match=exact)"},
      // A box and the parameter it stands for are one search given twice.
      {"q=Jansen&name=Smit", "! Parameter name is dubbel: q is hier ook een naam"},
      {"q=020-6241111&phone=0206241111",
       "! Parameter phone is dubbel: q is hier ook een telefoonnummer"},
      {"where=Ede&town=Epe", "! Parameter town is dubbel: where is hier ook een woonplaats"},
      {"where=1016&postcode=1017", "! Parameter postcode is dubbel: where is hier ook een postcode"},
      {"q=A&q=B", "! Parameter q is dubbel"},
      // The messages name the box the value was typed in.
      {"q=M%FCller", "! De waarde van q is geen geldige UTF-8"},
      {"where=1016GVX", "! Ongeldige postcode 1016GVX"},
      {"q=1234+5678+9012+3456",
       "! Filter waarde \"1234567890123456\" voor veld Phone is te lang"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Arguments(c.query), c.expected) << c.query;
}

// The field widths, counted in ISO-8859-1 bytes: a letter that takes two
// bytes in UTF-8 counts one.
TEST(SearchRequest, ValuesAreBoundByTheirFieldsWidth) {
  const std::string sixty(60, 'a');
  const std::string sixtyUmlauts = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "%C3%BC";
    return s;
  }();
  EXPECT_EQ(Arguments("name=" + sixty), "-n" + sixty + " limit 20 offset 0");
  EXPECT_EQ(Arguments("name=" + sixtyUmlauts),
            "-n" + std::string(60, '\xfc') + " limit 20 offset 0");
  EXPECT_EQ(Arguments("name=" + sixty + "a"),
            "! De waarde van name is te lang: ten hoogste 60 tekens");
  EXPECT_EQ(Arguments("town=" + std::string(51, 'w')),
            "! De waarde van town is te lang: ten hoogste 50 tekens");
  EXPECT_EQ(Arguments("q=" + sixty), "-n" + sixty + " limit 20 offset 0");
  EXPECT_EQ(Arguments("q=" + sixty + "a"), "! De waarde van q is te lang: ten hoogste 60 tekens");
  EXPECT_EQ(Arguments("where=" + std::string(51, 'w')),
            "! De waarde van where is te lang: ten hoogste 50 tekens");
}

// The next page's query asks for the same search: read again it gives the
// same arguments, with the new offset.
TEST(SearchRequest, QueryWithOffsetAsksForTheSameSearch) {
  const char* queries[] = {
      "name=M%C3%BCller&initials=K&extra=1&limit=7",
      "name=jans&match=begins&town=Amster+dam&types=s&types=f",
      "phone=%2B31+20&street=A%26B%3D%22%3C",
      "q=jans&match=begins&where=1016+GV",
      "q=%2B31+(0)20+624&where=%27s-Her",
  };
  for (const char* q : queries) {
    SearchRequest r = ReadSearchRequest(DecodeQuery(q), 20, 100);
    SearchRequest again = ReadSearchRequest(DecodeQuery(QueryWithOffset(r, 14)), 20, 100);
    EXPECT_EQ(Described(again.query), Described(r.query)) << q;
    EXPECT_EQ(again.limit, r.limit) << q;
    EXPECT_EQ(again.offset, 14u) << q;
  }
}

}  // namespace
