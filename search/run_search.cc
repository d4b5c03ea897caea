#include "search/run_search.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>

#include "search/run_settings.h"
#include "output/charset.h"
#include "output/output_format.h"
#include "output/output_stream.h"
#include "base/fail.h"
#include "base/latin1_case.h"
#include "platform/clock.h"
#include "search/directory.h"
#include "search/listing_prefilter.h"
#include "search/name_lookups.h"
#include "search/name_pattern.h"
#include "search/name_search.h"
#include "search/threaded_listing.h"
#include "search/write_listing.h"
#include "table/schemas.h"

namespace {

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

// True when the hit counted as number hit (from 0) is written: not one of
// the first listingOffset, nor beyond the page after them.
bool OnPage(std::uint32_t hit, const RunSettings& settings) {
  return hit >= settings.listingOffset &&
         (settings.listingPage == 0 || hit - settings.listingOffset < settings.listingPage);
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
  const TableSource* threadsSource;  // a full scan may list on threads; nullptr: never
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
class Deadline final : public ReadStop {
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

// True when the own-number pass may list on threads (ListScanOnThreads,
// which still declines a read that is no full scan): the text files, a
// format whose listing does not look at the output before it (JSON's asks
// for the last byte), and no condition that the listing tests beyond the
// subscriber's fields.
bool ListsOnThreads(const SearchTables& t, const RunSettings& settings) {
  return t.threadsSource != nullptr && settings.searchPhone == nullptr && t.pattern == nullptr &&
         !t.prefilter.Active() && settings.townPrefix == nullptr &&
         settings.streetPrefix == nullptr && settings.globalText == nullptr &&
         t.format.format != OutputFormat::kJson;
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
  if (ListsOnThreads(t, settings)) {
    struct Context {
      const RunSettings& settings;
      const NameSearch& name;
      const ListingPrefilter& prefilter;
    } context{settings, name, t.prefilter};
    const ThreadedListingSetup setup{
        *t.threadsSource, settings, t.format,
        [](SubscriberTable& table, const void* c) {
          const Context& x = *static_cast<const Context*>(c);
          table.ClearFilters();
          SetSearchFilters(table, x.settings, x.name, true, x.prefilter);
        },
        &context, deadline.Limited() ? &deadline : nullptr};
    if (ListScanOnThreads(t.subscriber, setup, out, &hits)) return hits;
  }
  while (BelowLimit(hits, settings.maxHits) && GoesOn(t, deadline) && t.subscriber.Next()) {
    if (!PassesListingTests(t, settings)) continue;
    if (OnPage(hits, settings)) {
      WriteListing(t.subscriber, nullptr, t.infoLines, t.names, settings, t.format, out);
    }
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
    if (t.subscriber.Next() && PassesListingTests(t, settings) && OnPage(hits, settings)) {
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

// What one enquiry holds from List() to End(). Destroyed in the reverse
// order: the UTF-8 setting restored, then street, town, info lines, matching
// info and subscriber, then what the subscriber scan's threads may still be
// asking when an error unwinds (the deadline, the prefilter, the pattern),
// which the tables' destructors end.
struct Enquiry::State {
  State(Directory& directory, RunSettings& settings)
      : settings(settings),
        directory(directory),
        readsHandler(directory.ReadsHandler()),
        subscriber(directory.Source()),
        matchingInfo(directory.Source()),
        infoLines(directory.Source()),
        town(directory.Source()),
        street(directory.Source()),
        names(street, town) {}

  RunSettings& settings;
  Directory& directory;
  bool readsHandler;
  // -d: the expression up to the first blank, which the pattern keeps
  // pointing to; what follows are initials.
  NameSearch patternName;
  char patternText[256];
  std::unique_ptr<NamePattern> pattern;
  ListingPrefilter prefilter;
  std::optional<Deadline> deadline;  // from the moment the tables are open
  SubscriberTable subscriber;
  InfoTable matchingInfo;
  InfoTable infoLines;
  TownTable town;
  StreetTable street;
  NameLookups names;
  std::optional<Utf8OutputGuard> utf8Output;
  const OutputFormatRow* format = nullptr;
  AnswerEnd end;
};

Enquiry::Enquiry(Directory& directory, RunSettings& settings) {
  // The state comes from CheckedAlloc, whose failure is the search's own
  // out-of-memory error (operator new's would not be).
  static_assert(alignof(State) <= alignof(std::max_align_t));
  void* block = CheckedAlloc(sizeof(State));
  try {
    state_ = new (block) State(directory, settings);
  } catch (...) {
    FreeBlock(block);
    throw;
  }
}

Enquiry::~Enquiry() {
  state_->~State();
  FreeBlock(state_);
}

void Enquiry::List() {
  State& e = *state_;
  const RunSettings& settings = e.settings;
  if (settings.namePattern != nullptr) {
    ReadPatternArgument(settings.namePattern, e.patternText, &e.patternName);
    e.pattern = std::make_unique<NamePattern>(e.patternText);
  }

  e.subscriber.Open("r");
  e.infoLines.Open("r");
  e.town.Open("r");
  e.street.Open("r");
  CheckPrefixLengths(settings, e.town, e.street);  // before anything is read

  Deadline& deadline = e.deadline.emplace(settings.expireSeconds);
  // Only a scan of the text files uses the prefilter; the remarks that hold
  // the -g text answer for every reader. An empty text lets every subscriber
  // through, one whose town or street is not found too.
  if (settings.globalText != nullptr && settings.globalText[0] != '\0') {
    // A read of the whole info table: it counts against the time of -e
    // (once that has passed, no listing follows).
    if (deadline.Limited()) e.infoLines.SetReadStop(&deadline);
    e.prefilter.SetGlobalText(settings.globalText, e.infoLines);
    e.infoLines.SetReadStop(nullptr);
  }
  if (!e.readsHandler) {
    e.prefilter.SetPattern(e.pattern.get());
    if (settings.townPrefix != nullptr && settings.townPrefix[0] != '\0') {
      e.prefilter.SetTownPrefix(settings.townPrefix, e.town);
    }
    if (settings.streetPrefix != nullptr && settings.streetPrefix[0] != '\0') {
      e.prefilter.SetStreetPrefix(settings.streetPrefix, e.street);
    }
  }
  const OutputFormatRow& format = OutputFormatRowOf(settings.format);
  e.format = &format;
  const TableSource source = e.directory.Source();
  const SearchTables tables{e.subscriber, e.matchingInfo, e.infoLines, e.names,
                            e.pattern.get(), e.prefilter, format,
                            e.readsHandler ? nullptr : &source};

  OutputStream& out = e.settings.Output();
  e.utf8Output.emplace(out, settings.charset);
  if (format.head != nullptr) format.head(out, settings.charset);

  if (deadline.Limited()) {
    e.subscriber.SetReadStop(&deadline);
    e.matchingInfo.SetReadStop(&deadline);
  }
  // The readings of -n in turn, until one finds anything; -d's initials go
  // with a reading that has none of its own.
  NameReadings readings(settings.searchName,
                        e.subscriber.FieldAt(subscriber_field::kSurname).maxLength,
                        e.subscriber.FieldAt(subscriber_field::kInitials).maxLength);
  NameSearch name;
  readings.Next(&name);
  for (;;) {
    if (name.initials == nullptr) name.initials = e.patternName.initials;
    e.end.hits = ListAll(tables, settings, name, deadline, out);
    if (e.end.hits > 0 || !GoesOn(tables, deadline) || !readings.Next(&name)) break;
  }
  e.end.hitLimitReached = !BelowLimit(e.end.hits, settings.maxHits);
  e.end.timeRanOut = deadline.CutShort();

  e.street.Close();
  e.town.Close();
  e.infoLines.Close();
  e.subscriber.Close();
}

const AnswerEnd& Enquiry::Outcome() const { return state_->end; }

bool Enquiry::End() {
  State& e = *state_;
  OutputStream& out = e.settings.Output();
  if (e.format->foot != nullptr) e.format->foot(out, e.end);
  // An expression that gave up on a name ends the enquiry as an error, once
  // the document is closed over the listings written before it.
  if (e.pattern != nullptr) e.pattern->RaiseIfGaveUp();
  if (e.deadline->CutShort()) {
    OutputStream& diagnostics = e.settings.Diagnostics();
    diagnostics.PutText("Zoeken afgebroken na ");
    diagnostics.PutUnsigned(static_cast<std::uint32_t>(e.settings.expireSeconds));
    diagnostics.PutText(e.settings.expireSeconds == 1 ? " seconde\n" : " seconden\n");
    return false;
  }
  return true;
}

bool RunSearch(RunSettings& settings) {
  Directory directory(settings.handlerSpec);  // -I's load errors come first
  Enquiry enquiry(directory, settings);
  enquiry.List();
  // The handler ends before the foot is written; on an error before here the
  // enquiry's tables go first, then the directory releases the handler.
  directory.Finish();
  return enquiry.End();
}
