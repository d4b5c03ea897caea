#include "search/run_search.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "search/run_settings.h"
#include "handler/active_handler.h"
#include "handler/handler_loader.h"
#include "output/charset.h"
#include "output/output_format.h"
#include "output/output_stream.h"
#include "base/latin1_case.h"
#include "platform/clock.h"
#include "search/listing_prefilter.h"
#include "search/name_lookups.h"
#include "search/name_pattern.h"
#include "search/name_search.h"
#include "search/write_listing.h"
#include "table/schemas.h"

namespace {

// Ends the use of the run's handler: Release() when the guard goes out of
// scope, unless Finish() and Release() already ran at the normal end. Declared
// before the tables, so on a fatal error the tables are destroyed (releasing
// their cursors) before the handler is released.
class HandlerGuard {
 public:
  explicit HandlerGuard(IOHandler* handler) : handler_(handler) {}
  HandlerGuard(const HandlerGuard&) = delete;
  HandlerGuard& operator=(const HandlerGuard&) = delete;
  ~HandlerGuard() {
    if (handler_ != nullptr) handler_->Release();
  }

  // The normal end: Finish(), then Release().
  void FinishAndRelease() {
    if (handler_ == nullptr) return;
    // Forgotten only after Finish(): if Finish() raises, the destructor still
    // releases the handler.
    handler_->Finish();
    IOHandler* handler = handler_;
    handler_ = nullptr;
    handler->Release();
  }

 private:
  IOHandler* handler_;
};

// Turns the listing stream's UTF-8 output on for the run when the output set
// converts that way, and restores what it was when the run ends, normally or
// not.
class Utf8OutputGuard {
 public:
  Utf8OutputGuard(OutputStream& out, Charset charset) : out_(out), before_(out.Utf8Output()) {
    out_.SetUtf8Output(CharsetRowOf(charset).utf8Stream);
  }
  Utf8OutputGuard(const Utf8OutputGuard&) = delete;
  Utf8OutputGuard& operator=(const Utf8OutputGuard&) = delete;
  ~Utf8OutputGuard() { out_.SetUtf8Output(before_); }

 private:
  OutputStream& out_;
  bool before_;
};

// True while the hit limit still allows another record.
bool BelowLimit(std::uint32_t hits, std::uint32_t maxHits) {
  return maxHits == 0 || hits < maxHits;
}

// Sets every subscriber filter that the search asks for, beside what the
// caller set; the phone is the caller's. The number types (-r) apply to the
// subscriber's own number only when that is the number listed (ownNumber):
// in the own-number pass, and in the extra-number pass with -i.
void SetSearchFilters(SubscriberTable& subscriber, const RunSettings& settings,
                      const NameSearch& name, bool ownNumber, const ListingPrefilter& prefilter) {
  namespace sf = subscriber_field;
  if (prefilter.Active()) subscriber.SetScanPrefilter(&prefilter);
  if (name.surname != nullptr) subscriber.SetFilter(name.surname, sf::kSurname);
  if (name.initials != nullptr) {
    subscriber.SetFilter(name.initials, sf::kInitials, FilterKind::kFoldedPrefix);
  }
  if (settings.namePrefix != nullptr) {
    subscriber.SetFilter(settings.namePrefix, sf::kSurname, FilterKind::kFoldedPrefix);
  }
  if (settings.soundName != nullptr) {
    subscriber.SetFilter(settings.soundName, sf::kSurname, FilterKind::kPhonetic);
  }
  // -s and -p each may give a house number, and every one given must hold:
  // two different numbers add the empty set of one-of, which nothing is in.
  const std::int32_t housenumber =
      settings.streetHousenumber != 0 ? settings.streetHousenumber : settings.postcodeHousenumber;
  if (housenumber != 0) subscriber.SetNumberFilter(housenumber, sf::kHousenumber);
  if (settings.postcodeHousenumber != 0 && settings.postcodeHousenumber != housenumber) {
    subscriber.SetFilter("", sf::kHousenumber, FilterKind::kOneOf);
  }
  if (settings.streetHousenumberPostfix != nullptr) {
    subscriber.SetFilter(settings.streetHousenumberPostfix, sf::kHousenumberPostfix,
                         FilterKind::kFoldedPrefix);
  }
  if (settings.postcodeFrom != nullptr) {
    if (settings.postcodeTo != nullptr) {
      subscriber.SetRangeFilter(settings.postcodeFrom, settings.postcodeTo, sf::kPostalcode);
    } else {
      subscriber.SetFilter(settings.postcodeFrom, sf::kPostalcode, FilterKind::kPrefix);
    }
  }
  if (ownNumber && settings.numberTypes != nullptr) {
    subscriber.SetFilter(settings.numberTypes, sf::kNumberType, FilterKind::kOneOf);
  }
}

// The tables of one run and the format its listings are written in.
struct SearchTables {
  SubscriberTable& subscriber;
  InfoTable& matchingInfo;
  InfoTable& infoLines;
  NameLookups& names;  // street and town names, each asked once
  NamePattern* pattern;  // -d's expression, or nullptr
  const ListingPrefilter& prefilter;  // the same conditions for the scan's threads
  const OutputFormatRow& format;
};

// The conditions that are not one field's: the town and the street as the
// listing shows them (an override, or the name looked up), and a text
// anywhere in the name or the info remarks.
bool PassesListingTests(const SearchTables& t, const RunSettings& settings) {
  namespace sf = subscriber_field;
  const SubscriberTable& s = t.subscriber;
  if (t.pattern != nullptr) {
    const char* surname = s.FieldText(sf::kSurname);
    if (!t.pattern->Matches(surname, std::strlen(surname))) return false;
  }
  if (settings.townPrefix != nullptr) {
    char town[kTownSize];
    s.GetText(town, sf::kTownOverride);
    if (town[0] == '\0') t.names.Town(s.GetNumber(sf::kTownId), town);
    if (!StartsWithFolded(town, std::strlen(town), settings.townPrefix)) return false;
  }
  if (settings.streetPrefix != nullptr) {
    char street[kStreetSize];
    s.GetText(street, sf::kStreetOverride);
    if (street[0] == '\0') t.names.Street(s.GetNumber(sf::kTownId), s.GetNumber(sf::kStreetId), street);
    if (!StartsWithFolded(street, std::strlen(street), settings.streetPrefix)) return false;
  }
  if (settings.globalText != nullptr) {
    for (std::uint32_t field : {sf::kSurname, sf::kInitials, sf::kPrefix, sf::kCompany}) {
      const char* text = s.FieldText(field);
      if (ContainsFolded(text, std::strlen(text), settings.globalText)) return true;
    }
    const std::int32_t id = s.GetNumber(sf::kSubscriberId);
    if (!t.prefilter.RemarkMayHold(id)) return false;
    t.infoLines.ClearFilters();
    t.infoLines.SetNumberFilter(id, info_field::kSubscriberId);
    while (t.infoLines.Next()) {
      const char* remarks = t.infoLines.FieldText(info_field::kRemarks);
      if (ContainsFolded(remarks, std::strlen(remarks), settings.globalText)) return true;
    }
    return false;
  }
  return true;
}

// The clock that -e measures with; a test may set another.
std::int64_t (*searchClock)() = platform::MonotonicMilliseconds;

// The end of the time that -e allows, checked before every record asked for
// and, inside a long read, every few thousand records passed over.
class Deadline : public ReadStop {
 public:
  explicit Deadline(std::int32_t seconds)
      : end_(seconds > 0 ? searchClock() + std::int64_t{seconds} * 1000 : 0) {}
  // True once the time is up; stays true.
  bool Passed() {
    if (end_ != 0 && !passed_) passed_ = searchClock() >= end_;
    return passed_;
  }
  bool StopNow() override { return Passed(); }
  // Whether an earlier Passed() said so: the search stopped early.
  bool CutShort() const { return passed_; }
  // Whether there is a time limit at all.
  bool Limited() const { return end_ != 0; }

 private:
  std::int64_t end_;
  bool passed_ = false;
};

// True while the search may go on: the time of -e is not up, and -d's
// expression has not given up on a name.
bool GoesOn(const SearchTables& t, Deadline& deadline) {
  return !deadline.Passed() && (t.pattern == nullptr || !t.pattern->GaveUp());
}

// The own numbers: every subscriber whose own record matches the search,
// while the limit and the time allow. Returns the hits counted.
std::uint32_t ListOwnNumbers(const SearchTables& t, const RunSettings& settings,
                             const NameSearch& name, Deadline& deadline, OutputStream& out) {
  t.subscriber.ClearFilters();
  SetSearchFilters(t.subscriber, settings, name, true, t.prefilter);
  if (settings.searchPhone != nullptr) {
    t.subscriber.SetFilter(settings.searchPhone, t.subscriber.PhoneField());
  }
  std::uint32_t hits = 0;
  while (BelowLimit(hits, settings.maxHits) && GoesOn(t, deadline) && t.subscriber.Next()) {
    if (!PassesListingTests(t, settings)) continue;
    WriteListing(t.subscriber, nullptr, t.infoLines, t.names, settings, t.format, out);
    ++hits;
  }
  return hits;
}

// True when the info record's kind is one that -r lets through.
bool InfoKindWanted(const InfoTable& info, const RunSettings& settings) {
  if (settings.numberTypes == nullptr) return true;
  char kind[2];
  info.InfoKind(kind);
  return std::strchr(settings.numberTypes, kind[0]) != nullptr;
}

// The extra numbers: the info records whose number is the phone searched for,
// each listing its subscriber when the search lets it, counting on from hits
// while the limit and the time allow. -r tests the number listed: the info
// record's kind, or with -i (which lists the subscriber's own number, the
// extra ones below it) the subscriber's own type, as a subscriber filter.
// Opens and closes the matching-info table. Returns the hits counted so far.
std::uint32_t ListExtraNumbers(const SearchTables& t, const RunSettings& settings,
                               const NameSearch& name, Deadline& deadline, OutputStream& out,
                               std::uint32_t hits) {
  t.subscriber.ClearFilters();
  t.matchingInfo.Open("r");
  t.matchingInfo.ClearFilters();
  t.matchingInfo.SetFilter(settings.searchPhone, t.matchingInfo.PhoneField());
  while (BelowLimit(hits, settings.maxHits) && GoesOn(t, deadline) && t.matchingInfo.Next()) {
    if (!settings.showInfo && !InfoKindWanted(t.matchingInfo, settings)) continue;
    t.subscriber.ClearFilters();
    t.subscriber.SetNumberFilter(t.matchingInfo.GetNumber(info_field::kSubscriberId),
                                 subscriber_field::kSubscriberId);
    SetSearchFilters(t.subscriber, settings, name, settings.showInfo, t.prefilter);
    // Only the first subscriber found is listed; the record counts either way.
    if (t.subscriber.Next() && PassesListingTests(t, settings)) {
      WriteListing(t.subscriber, &t.matchingInfo, t.infoLines, t.names, settings, t.format,
                   out);
    }
    ++hits;
  }
  t.matchingInfo.Close();
  return hits;
}

// Both passes for one reading of the name; returns the hits of both.
std::uint32_t ListAll(const SearchTables& t, const RunSettings& settings, const NameSearch& name,
                      Deadline& deadline, OutputStream& out) {
  std::uint32_t hits = ListOwnNumbers(t, settings, name, deadline, out);
  // The extra numbers: when the own numbers gave nothing, or -i asks for them.
  if (settings.searchPhone != nullptr && (hits == 0 || settings.showInfo) && GoesOn(t, deadline)) {
    hits = ListExtraNumbers(t, settings, name, deadline, out, hits);
  }
  return hits;
}

// Raises the filter's own error for a -w or -s text longer than its field,
// whatever the store: the text files' prefilter would raise it on setting
// its filters, while the rows of a handler never meet such a filter and a
// too long text would just find nobody there.
void CheckPrefixLengths(const RunSettings& settings, const TownTable& town,
                        const StreetTable& street) {
  if (settings.townPrefix != nullptr) {
    town.CheckFilterValue(settings.townPrefix, town_field::kTown, FilterKind::kFoldedPrefix);
  }
  if (settings.streetPrefix != nullptr) {
    street.CheckFilterValue(settings.streetPrefix, street_field::kStreet,
                            FilterKind::kFoldedPrefix);
  }
}

}  // namespace

void SetSearchClockForTesting(std::int64_t (*clock)()) {
  searchClock = clock != nullptr ? clock : platform::MonotonicMilliseconds;
}

bool RunSearch(RunSettings& settings) {
  // Loading the data-source handler (-I) is the only place a handler enters.
  IOHandler* handler = settings.handlerSpec != nullptr ? LoadHandler(settings.handlerSpec, 'r')
                                                       : nullptr;
  HandlerGuard handlerGuard(handler);
  ActiveHandler = handler;

  // What the subscriber scan's threads may still be asking when an error
  // unwinds: destroyed after the tables, whose destructors end the threads.
  std::unique_ptr<NamePattern> pattern;
  ListingPrefilter prefilter;
  // Destroyed in the reverse order: street, town, info lines, matching info,
  // subscriber.
  SubscriberTable subscriber;
  InfoTable matchingInfo;
  InfoTable infoLines;
  TownTable town;
  StreetTable street;
  NameLookups names(street, town);
  // -d: the expression up to the first blank; what follows are initials.
  NameSearch patternName;
  char patternText[256];
  if (settings.namePattern != nullptr) {
    ReadPatternArgument(settings.namePattern, patternText, &patternName);
    pattern = std::make_unique<NamePattern>(patternText);
  }

  subscriber.Open("r");
  infoLines.Open("r");
  town.Open("r");
  street.Open("r");
  CheckPrefixLengths(settings, town, street);  // before anything is read

  Deadline deadline(settings.expireSeconds);
  // Only a scan of the text files uses the prefilter; the remarks that hold
  // the -g text answer for every reader. An empty text lets every subscriber
  // through, one whose town or street is not found too.
  if (settings.globalText != nullptr && settings.globalText[0] != '\0') {
    // A read of the whole info table: it counts against the time of -e
    // (once that has passed, no listing follows).
    if (deadline.Limited()) infoLines.SetReadStop(&deadline);
    prefilter.SetGlobalText(settings.globalText, infoLines);
    infoLines.SetReadStop(nullptr);
  }
  if (handler == nullptr) {
    prefilter.SetPattern(pattern.get());
    if (settings.townPrefix != nullptr && settings.townPrefix[0] != '\0') {
      prefilter.SetTownPrefix(settings.townPrefix, town);
    }
    if (settings.streetPrefix != nullptr && settings.streetPrefix[0] != '\0') {
      prefilter.SetStreetPrefix(settings.streetPrefix, street);
    }
  }
  const OutputFormatRow& format = OutputFormatRowOf(settings.format);
  const SearchTables tables{subscriber, matchingInfo, infoLines, names,
                            pattern.get(), prefilter, format};

  OutputStream& out = settings.Output();
  Utf8OutputGuard utf8Output(out, settings.charset);
  if (format.head != nullptr) format.head(out, settings.charset);

  if (deadline.Limited()) {
    subscriber.SetReadStop(&deadline);
    matchingInfo.SetReadStop(&deadline);
  }
  // The readings of -n in turn, until one finds anything; -d's initials go
  // with a reading that has none of its own.
  NameReadings readings(settings.searchName,
                        subscriber.FieldAt(subscriber_field::kSurname).maxLength,
                        subscriber.FieldAt(subscriber_field::kInitials).maxLength);
  NameSearch name;
  readings.Next(&name);
  AnswerEnd end;
  for (;;) {
    if (name.initials == nullptr) name.initials = patternName.initials;
    end.hits = ListAll(tables, settings, name, deadline, out);
    if (end.hits > 0 || !GoesOn(tables, deadline) || !readings.Next(&name)) break;
  }
  end.hitLimitReached = !BelowLimit(end.hits, settings.maxHits);
  end.timeRanOut = deadline.CutShort();

  street.Close();
  town.Close();
  infoLines.Close();
  subscriber.Close();

  handlerGuard.FinishAndRelease();

  if (format.foot != nullptr) format.foot(out, end);
  // An expression that gave up on a name ends the run as an error, once the
  // document is closed over the listings written before it.
  if (pattern != nullptr) pattern->RaiseIfGaveUp();
  if (deadline.CutShort()) {
    OutputStream& diagnostics = settings.Diagnostics();
    diagnostics.PutText("Zoeken afgebroken na ");
    diagnostics.PutUnsigned(static_cast<std::uint32_t>(settings.expireSeconds));
    diagnostics.PutText(settings.expireSeconds == 1 ? " seconde\n" : " seconden\n");
    return false;
  }
  return true;
}
