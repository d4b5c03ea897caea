/*
 * Collects the printable values of one subscriber in a ListingValues and hands them to a
 * ListingSink in a single call. The phone number, its parts and its type come from one source,
 * either the subscriber or a matching info record. The sink pulls the extra lines itself through
 * InfoTableLines, so the info table must be filtered on this subscriber before the sink is called.
 */
#include "search/write_listing.h"

#include <cstring>

#include "output/listing_sink.h"
#include "output/listing_values.h"
#include "search/name_lookups.h"
#include "search/query.h"
#include "table/schemas.h"

namespace {

// Room for a whole raw phone text, from which the parts are cut.
constexpr std::size_t kRawPhoneSize = 16;

// The info records of one subscriber, read from the info-lines table; with
// wantedKinds (-r) only those whose InfoKind is one of them.
class InfoTableLines : public InfoLines {
 public:
  InfoTableLines(InfoTable& table, const char* wantedKinds)
      : table_(table), wantedKinds_(wantedKinds) {}

  bool Next() override {
    while (table_.Next()) {
      if (wantedKinds_ == nullptr) return true;
      char kind[2];
      // The test is on the stored code, before DisplayNumberType changes it: with "b" wanted, a
      // "b" record passes here and TypeCode then gives "t".
      if (std::strchr(wantedKinds_, table_.InfoKind(kind)[0]) != nullptr) return true;
    }
    return false;
  }
  const char* Phone(char (&destination)[kPhoneSize]) override {
    return table_.GetText(destination, table_.PhoneField());
  }
  const char* AreaCode(char (&destination)[kAreaCodeSize]) override {
    char raw[kRawPhoneSize];
    return CopyCut(destination, sizeof destination, table_.AreaCode(raw));
  }
  const char* LocalNumber(char (&destination)[kLocalNumberSize]) override {
    char raw[kRawPhoneSize];
    return CopyCut(destination, sizeof destination, table_.LocalNumber(raw));
  }
  std::int32_t AreaCodeLength() override {
    return table_.GetNumber(table_.AreaCodeLengthField());
  }
  const char* Remarks(char (&destination)[kRemarksSize]) override {
    return table_.GetText(destination, info_field::kRemarks);
  }
  const char* TypeCode(char (&destination)[kTypeCodeSize]) override {
    return DisplayNumberType(table_.InfoKind(destination));
  }

 private:
  InfoTable& table_;
  const char* wantedKinds_;
};

// Phone, its split and its length of area code, from the number source.
void ReadNumber(const PhoneTable& source, ListingValues& v) {
  source.GetText(v.phone, source.PhoneField());
  char raw[kRawPhoneSize];
  CopyCut(v.areaCode, sizeof v.areaCode, source.AreaCode(raw));
  CopyCut(v.localNumber, sizeof v.localNumber, source.LocalNumber(raw));
  v.areaCodeLen = source.GetNumber(source.AreaCodeLengthField());
}

}  // namespace

char* DisplayNumberType(char* code) {
  // The two changes exclude each other, so that a "b" turned into "t" does not go on to become a
  // space. For the same reason a code may pass through here only once: a second call would blank a
  // tariff number's "t".
  if (code[0] == 't') {
    code[0] = ' ';
  } else if (code[0] == 'b') {
    code[0] = 't';
  }
  return code;
}

void WriteListing(const SubscriberTable& subscriber, const InfoTable* matchingInfo,
                  InfoTable& infoLines, NameLookups& names, const Query& query,
                  ListingSink& sink) {
  namespace sf = subscriber_field;
  ListingValues v;

  subscriber.GetText(v.street, sf::kStreetOverride);
  if (v.street[0] == '\0') {
    // The ids are read only when the override is empty, so a malformed id raises no error for a
    // subscriber that does not need it.
    std::int32_t townId = subscriber.GetNumber(sf::kTownId);
    std::int32_t streetId = subscriber.GetNumber(sf::kStreetId);
    names.Street(townId, streetId, v.street);
  }

  subscriber.GetText(v.town, sf::kTownOverride);
  if (v.town[0] == '\0') names.Town(subscriber.GetNumber(sf::kTownId), v.town);

  // With extra lines asked for, the info records get lines of their own, so the main line keeps
  // the subscriber's number even when an info record matched.
  if (matchingInfo == nullptr || query.ExtraLines()) {
    ReadNumber(subscriber, v);
    subscriber.GetText(v.typeCode, sf::kNumberType);
  } else {
    ReadNumber(*matchingInfo, v);
    matchingInfo->InfoKind(v.typeCode);
  }
  DisplayNumberType(v.typeCode);
  // Joins the parts that ReadNumber has just cut, so it must come after both branches.
  JoinNumber(v.joinedNumber, v.areaCode, v.localNumber);

  subscriber.GetText(v.initials, sf::kInitials);
  subscriber.GetText(v.prefix, sf::kPrefix);
  subscriber.GetText(v.surname, sf::kSurname);
  subscriber.GetText(v.company, sf::kCompany);
  v.housenumber = subscriber.GetNumber(sf::kHousenumber);
  subscriber.GetText(v.housenumberPostfix, sf::kHousenumberPostfix);
  subscriber.GetText(v.postalcode, sf::kPostalcode);

  v.subscriberId = subscriber.GetNumber(sf::kSubscriberId);
  // The same table serves one listing after another; without this the previous subscriber's filter
  // would still be set.
  infoLines.ClearFilters();
  infoLines.SetNumberFilter(v.subscriberId, info_field::kSubscriberId);

  // This walker lives on the stack and refers to infoLines, so it is usable only during the
  // Listing call.
  InfoTableLines lines(infoLines, query.NumberTypes());
  sink.Listing(v, lines, query.ExtraLines());
}
