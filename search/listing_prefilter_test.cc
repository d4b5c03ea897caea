#include "search/listing_prefilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "table/schemas.h"
#include "table/storage_test_support.h"

namespace {

namespace sf = subscriber_field;
using storage_test::Lines;
using storage_test::ScratchDirectory;

// The fields of a subscriber that the prefilter looks at; the rest empty.
struct Subscriber {
  std::string townId, streetId, townOverride, streetOverride;
  std::string subscriberId = "", surname = "", company = "", initials = "", prefix = "";
};

// The subscriber's fields in order, the rest empty.
std::vector<std::string> FieldTexts(const Subscriber& s) {
  std::vector<std::string> texts(sf::kCount);
  texts[sf::kTownId] = s.townId;
  texts[sf::kStreetId] = s.streetId;
  texts[sf::kTownOverride] = s.townOverride;
  texts[sf::kStreetOverride] = s.streetOverride;
  texts[sf::kSubscriberId] = s.subscriberId;
  texts[sf::kSurname] = s.surname;
  texts[sf::kCompany] = s.company;
  texts[sf::kInitials] = s.initials;
  texts[sf::kPrefix] = s.prefix;
  return texts;
}

// Each field in a buffer of its own.
bool MayPass(const ListingPrefilter& prefilter, const Subscriber& s) {
  std::vector<std::string> texts = FieldTexts(s);
  std::vector<FieldSpan> spans;
  for (const std::string& text : texts) spans.push_back(FieldSpan{text.data(), text.size()});
  return prefilter.MayPass(spans.data());
}

// The fields in place in their record's line, as a scan gives them.
bool MayPassInPlace(const ListingPrefilter& prefilter, const Subscriber& s) {
  std::vector<std::string> texts = FieldTexts(s);
  std::string line;
  for (const std::string& text : texts) line += text + "\t";
  line.back() = '\r';
  line += '\n';
  std::vector<FieldSpan> spans;
  std::size_t at = 0;
  for (const std::string& text : texts) {
    spans.push_back(FieldSpan{line.data() + at, text.size()});
    at += text.size() + 1;
  }
  return prefilter.MayPass(spans.data());
}

struct Case {
  Subscriber subscriber;
  bool mayPass;
};

void ExpectEach(const ListingPrefilter& prefilter, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Subscriber& s = c.subscriber;
    EXPECT_EQ(MayPass(prefilter, s), c.mayPass)
        << "town " << s.townId << " street " << s.streetId << " overrides " << s.townOverride
        << " / " << s.streetOverride << " subscriber " << s.subscriberId << " " << s.surname
        << " " << s.company;
    EXPECT_EQ(MayPassInPlace(prefilter, s), c.mayPass)
        << "in place: subscriber " << s.subscriberId << " " << s.surname << " " << s.company;
  }
}

class ListingPrefilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("town.txt", Lines({{"1", "Amsterdam"}, {"2", "Amstelveen"}, {"3", "Utrecht"}}));
    // StreetId, TownId, Street; the name index in name order.
    dir_.Write("street.txt", Lines({{"1", "1", "Kerkstraat"}, {"1", "3", "kerkplein"},
                                    {"2", "1", "Dam"}}));
    dir_.Write("strname.idx", Lines({{"Dam", "31"}, {"Kerkstraat", "0"}, {"kerkplein", "16"}}));
    town_.Open("r");
    street_.Open("r");
  }
  ScratchDirectory dir_;
  TownTable town_;
  StreetTable street_;
};

TEST_F(ListingPrefilterTest, TheTownShownBeginsWithTheText) {
  ListingPrefilter prefilter;
  prefilter.SetTownPrefix("AMSTER", town_);
  ExpectEach(prefilter, {
      {{"1", "", "", ""}, true},
      {{"2", "", "", ""}, false},
      {{" 1", "", "", ""}, true},       // read as the table reads numbers
      {{"3", "", "Amsterdam-Zuid", ""}, true},
      {{"1", "", "Diemen", ""}, false},  // the override is what is shown
      {{"", "", "", ""}, false},         // TownId 0: no such town
      {{"x1", "", "", ""}, true},        // not a number: left to the exact test
      {{"1 2", "", "", ""}, true},
      {{"1", "", std::string("\0Diemen", 7), ""}, true},  // a zero byte ends the text
  });
}

TEST_F(ListingPrefilterTest, TheStreetShownBeginsWithTheTextForItsOwnTown) {
  ListingPrefilter prefilter;
  prefilter.SetStreetPrefix("kerk", street_);
  ExpectEach(prefilter, {
      {{"1", "1", "", ""}, true},
      {{"3", "1", "", ""}, true},
      {{"2", "1", "", ""}, false},  // StreetId 1 of another town
      {{"1", "2", "", ""}, false},
      {{"2", "2", "", "Kerkweg"}, true},
      {{"1", "1", "", "Dam"}, false},
      {{"1", "x", "", ""}, true},
  });
  // Both conditions at once: each must pass.
  prefilter.SetTownPrefix("utr", town_);
  EXPECT_TRUE(MayPass(prefilter, {"3", "1", "", ""}));
  EXPECT_FALSE(MayPass(prefilter, {"1", "1", "", ""}));
}

TEST_F(ListingPrefilterTest, TheGlobalTextIsInTheNameOrInARemark) {
  // SubscriberId, InfoId, Phone, AreaCodeLen, Remarks.
  dir_.Write("info.txt", Lines({{"4", "1", "0201234567", "3", "Spoed: HUISARTS"},
                                {"4", "2", "0201234568", "3", "huisarts"},
                                {"9", "1", "0301234567", "3", "fax"}}));
  InfoTable info;
  info.Open("r");
  ListingPrefilter prefilter;
  prefilter.SetGlobalText("huisarts", info);
  ExpectEach(prefilter, {
      {{"", "", "", "", "4", "Jansen", ""}, true},
      {{"", "", "", "", "9", "Jansen", ""}, false},
      {{"", "", "", "", "9", "Jansen", "Huisartsenpost"}, true},
      {{"", "", "", "", "9", "De Huisarts", ""}, true},
      {{"", "", "", "", "x9", "Jansen", ""}, true},
      {{"", "", "", "", "9", "Jansen", "", "HUISARTS"}, true},     // in the initials
      {{"", "", "", "", "9", "Jansen", "", "", "de huisarts"}, true},  // in the prefix
      {{"", "", "", "", "9", "Huis", "", "arts"}, false},          // not across two fields
      {{"", "", "", "", "0000004", "Jansen", ""}, true},  // the id read as the table reads it
      {{"", "", "", "", "04", "Jansen", ""}, true},
      {{"", "", "", "", " 4", "Jansen", ""}, true},
      {{"", "", "", "", "4 ", "Jansen", ""}, true},       // not a number: left to the exact test
      {{"", "", "", "", "40", "Jansen", ""}, false},
      {{"", "", "", "", "4000000004", "Jansen", ""}, false},  // past 32 bits: the limit
      {{"", "", "", "", "", "Jansen", ""}, false},        // the empty id is 0
  });
}

// More subscribers with such a remark than are kept: every one passes.
TEST_F(ListingPrefilterTest, TooManyRemarkedSubscribersLetEveryoneThrough) {
  std::string text;
  for (std::size_t id = 1; id <= ListingPrefilter::kMaxGlobalIds + 1; ++id) {
    text += std::to_string(id) + "\t1\t\t0\tfax\r\n";
  }
  dir_.Write("info.txt", text);
  InfoTable info;
  info.Open("r");
  ListingPrefilter prefilter;
  prefilter.SetGlobalText("fax", info);
  EXPECT_TRUE(MayPass(prefilter, {"", "", "", "", "999999999", "Jansen", ""}));
  prefilter.SetGlobalText("fa", info);
  EXPECT_TRUE(MayPass(prefilter, {"", "", "", "", "1", "Jansen", ""}));
  prefilter.SetGlobalText("telex", info);
  EXPECT_FALSE(MayPass(prefilter, {"", "", "", "", "1", "Jansen", ""}));
}

}  // namespace
