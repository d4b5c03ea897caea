#include "search/run_search.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "base/fail.h"
#include "base/latin1_case.h"
#include "platform/clock.h"
#include "output/format_sink.h"
#include "output/listing_sink.h"
#include "output/output_format.h"
#include "search/directory.h"
#include "search/enquiry_settings.h"
#include "search/listing_prefilter.h"
#include "search/listing_window.h"
#include "search/name_lookups.h"
#include "search/name_pattern.h"
#include "search/name_search.h"
#include "search/query.h"
#include "search/threaded_listing.h"
#include "search/write_listing.h"
#include "table/schemas.h"

namespace {

// Sets every subscriber filter that the search asks for, beside what the
// caller set; the phone is the caller's. The number types (-r) apply to the
// subscriber's own number only when that is the number listed (ownNumber):
// in the own-number pass, and in the extra-number pass with -i.
void SetSearchFilters(SubscriberTable& subscriber, const Query& query, const NameSearch& name,
                      bool ownNumber, const ListingPrefilter& prefilter) {
  namespace sf = subscriber_field;
  if (prefilter.Active()) subscriber.SetScanPrefilter(&prefilter);
  if (name.surname != nullptr) subscriber.SetFilter(name.surname, sf::kSurname);
  if (name.initials != nullptr) {
    subscriber.SetFilter(name.initials, sf::kInitials, FilterKind::kFoldedPrefix);
  }
  if (query.NamePrefix() != nullptr) {
    subscriber.SetFilter(query.NamePrefix(), sf::kSurname, FilterKind::kFoldedPrefix);
  }
  if (query.SoundName() != nullptr) {
    subscriber.SetFilter(query.SoundName(), sf::kSurname, FilterKind::kPhonetic);
  }
  // -s and -p each may give a house number, and every one given must hold:
  // two different numbers add the empty set of one-of, which nothing is in.
  const std::int32_t housenumber =
      query.StreetHousenumber() != 0 ? query.StreetHousenumber() : query.PostcodeHousenumber();
  if (housenumber != 0) subscriber.SetNumberFilter(housenumber, sf::kHousenumber);
  if (query.PostcodeHousenumber() != 0 && query.PostcodeHousenumber() != housenumber) {
    subscriber.SetFilter("", sf::kHousenumber, FilterKind::kOneOf);
  }
  if (query.StreetHousenumberPostfix() != nullptr) {
    subscriber.SetFilter(query.StreetHousenumberPostfix(), sf::kHousenumberPostfix,
                         FilterKind::kFoldedPrefix);
  }
  if (query.PostcodeFrom() != nullptr) {
    if (query.PostcodeTo() != nullptr) {
      subscriber.SetRangeFilter(query.PostcodeFrom(), query.PostcodeTo(), sf::kPostalcode);
    } else {
      subscriber.SetFilter(query.PostcodeFrom(), sf::kPostalcode, FilterKind::kPrefix);
    }
  }
  if (ownNumber && query.NumberTypes() != nullptr) {
    subscriber.SetFilter(query.NumberTypes(), sf::kNumberType, FilterKind::kOneOf);
  }
  if (query.SubscriberId() != 0) subscriber.SetNumberFilter(query.SubscriberId(), sf::kSubscriberId);
}

// The tables of one enquiry, where its listings go and which are written.
struct SearchTables {
  SubscriberTable& subscriber;
  InfoTable& matchingInfo;
  InfoTable& infoLines;
  NameLookups& names;  // street and town names, each asked once
  NamePattern* pattern;  // -d's expression, or nullptr
  const ListingPrefilter& prefilter;  // the same conditions for the scan's threads
  const Query& query;
  ListingSink& sink;
  ListingWindow& window;
  const TableSource* threadsSource;  // a full scan may list on threads; nullptr: never
};

// The conditions that are not one field's: the town and the street as the
// listing shows them (an override, or the name looked up), and a text
// anywhere in the name or the info remarks.
bool PassesListingTests(const SearchTables& t) {
  namespace sf = subscriber_field;
  const Query& query = t.query;
  const SubscriberTable& s = t.subscriber;
  if (t.pattern != nullptr) {
    const char* surname = s.FieldText(sf::kSurname);
    if (!t.pattern->Matches(surname, std::strlen(surname))) return false;
  }
  if (query.TownPrefix() != nullptr) {
    char town[kTownSize];
    s.GetText(town, sf::kTownOverride);
    if (town[0] == '\0') t.names.Town(s.GetNumber(sf::kTownId), town);
    if (!StartsWithFolded(town, std::strlen(town), query.TownPrefix())) return false;
  }
  if (query.StreetPrefix() != nullptr) {
    char street[kStreetSize];
    s.GetText(street, sf::kStreetOverride);
    if (street[0] == '\0') t.names.Street(s.GetNumber(sf::kTownId), s.GetNumber(sf::kStreetId), street);
    if (!StartsWithFolded(street, std::strlen(street), query.StreetPrefix())) return false;
  }
  if (query.GlobalText() != nullptr) {
    for (std::uint32_t field : {sf::kSurname, sf::kInitials, sf::kPrefix, sf::kCompany}) {
      const char* text = s.FieldText(field);
      if (ContainsFolded(text, std::strlen(text), query.GlobalText())) return true;
    }
    const std::int32_t id = s.GetNumber(sf::kSubscriberId);
    if (!t.prefilter.RemarkMayHold(id)) return false;
    t.infoLines.ClearFilters();
    t.infoLines.SetNumberFilter(id, info_field::kSubscriberId);
    while (t.infoLines.Next()) {
      const char* remarks = t.infoLines.FieldText(info_field::kRemarks);
      if (ContainsFolded(remarks, std::strlen(remarks), query.GlobalText())) return true;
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

// True while the search may go on: the window takes another hit, the time
// of -e is not up, and -d's expression has not given up on a name.
bool GoesOn(const SearchTables& t, Deadline& deadline) {
  return t.window.TakesMore() && !deadline.Passed() &&
         (t.pattern == nullptr || !t.pattern->GaveUp());
}

// True when the own-number pass may list on threads (ListScanOnThreads,
// which still declines a read that is no full scan): the text files, a
// sink that writes a format whose listing does not look at the output
// before it (JSON's asks for the last byte), and no condition that the
// listing tests beyond the subscriber's fields.
bool ListsOnThreads(const SearchTables& t) {
  const Query& query = t.query;
  FormatSink* format = t.sink.AsFormatSink();
  return t.threadsSource != nullptr && format != nullptr &&
         format->Row().format != OutputFormat::kJson && query.Phone() == nullptr &&
         t.pattern == nullptr && !t.prefilter.Active() && query.TownPrefix() == nullptr &&
         query.StreetPrefix() == nullptr && query.GlobalText() == nullptr;
}

// The own numbers: every subscriber whose own record matches the search,
// while the window, the limit and the time allow.
void ListOwnNumbers(const SearchTables& t, const NameSearch& name, Deadline& deadline) {
  t.subscriber.ClearFilters();
  SetSearchFilters(t.subscriber, t.query, name, true, t.prefilter);
  if (t.query.Phone() != nullptr) {
    t.subscriber.SetFilter(t.query.Phone(), t.subscriber.PhoneField());
  }
  if (ListsOnThreads(t)) {
    struct Context {
      const Query& query;
      const NameSearch& name;
      const ListingPrefilter& prefilter;
    } context{t.query, name, t.prefilter};
    const ThreadedListingSetup setup{
        *t.threadsSource, t.query, *t.sink.AsFormatSink(), t.window,
        [](SubscriberTable& table, const void* c) {
          const Context& x = *static_cast<const Context*>(c);
          table.ClearFilters();
          SetSearchFilters(table, x.query, x.name, true, x.prefilter);
        },
        &context, deadline.Limited() ? &deadline : nullptr};
    if (ListScanOnThreads(t.subscriber, setup)) return;
  }
  while (GoesOn(t, deadline) && t.subscriber.Next()) {
    if (!PassesListingTests(t)) continue;
    if (t.window.Admit()) {
      WriteListing(t.subscriber, nullptr, t.infoLines, t.names, t.query, t.sink);
    }
  }
}

// True when the info record's kind is one that -r lets through.
bool InfoKindWanted(const InfoTable& info, const Query& query) {
  if (query.NumberTypes() == nullptr) return true;
  char kind[2];
  info.InfoKind(kind);
  return std::strchr(query.NumberTypes(), kind[0]) != nullptr;
}

// The extra numbers: the info records whose number is the phone searched for,
// each listing its subscriber when the search lets it, counting on after the
// own numbers while the window and the time allow. -r tests the number
// listed: the info record's kind, or with -i (which lists the subscriber's
// own number, the extra ones below it) the subscriber's own type, as a
// subscriber filter. Opens and closes the matching-info table.
void ListExtraNumbers(const SearchTables& t, const NameSearch& name, Deadline& deadline) {
  const Query& query = t.query;
  t.subscriber.ClearFilters();
  t.matchingInfo.Open("r");
  t.matchingInfo.ClearFilters();
  t.matchingInfo.SetFilter(query.Phone(), t.matchingInfo.PhoneField());
  while (GoesOn(t, deadline) && t.matchingInfo.Next()) {
    if (!query.ExtraLines() && !InfoKindWanted(t.matchingInfo, query)) continue;
    t.subscriber.ClearFilters();
    t.subscriber.SetNumberFilter(t.matchingInfo.GetNumber(info_field::kSubscriberId),
                                 subscriber_field::kSubscriberId);
    SetSearchFilters(t.subscriber, query, name, query.ExtraLines(), t.prefilter);
    // Only the first subscriber found is listed; the record counts either way.
    if (t.subscriber.Next() && PassesListingTests(t)) {
      if (t.window.Admit()) {
        WriteListing(t.subscriber, &t.matchingInfo, t.infoLines, t.names, query, t.sink);
      }
    } else {
      t.window.CountUnlisted();
    }
  }
  t.matchingInfo.Close();
}

// Both passes for one reading of the name.
void ListAll(const SearchTables& t, const NameSearch& name, Deadline& deadline) {
  ListOwnNumbers(t, name, deadline);
  // The extra numbers: when the own numbers gave nothing, or -i asks for them.
  if (t.query.Phone() != nullptr && (t.window.Hits() == 0 || t.query.ExtraLines()) &&
      GoesOn(t, deadline)) {
    ListExtraNumbers(t, name, deadline);
  }
}

// The -d expression up to the first blank, compiled; what follows are
// initials, into name.
std::unique_ptr<NamePattern> CompiledPattern(const char* text, char (&pattern)[256],
                                             NameSearch* name) {
  ReadPatternArgument(text, pattern, name);
  return std::make_unique<NamePattern>(pattern);
}

}  // namespace

void SetSearchClockForTesting(std::int64_t (*clock)()) {
  searchClock = clock != nullptr ? clock : platform::MonotonicMilliseconds;
}

void CheckNamePattern(const Query& query) {
  if (query.NamePattern() == nullptr) return;
  char pattern[256];
  NameSearch name;
  CompiledPattern(query.NamePattern(), pattern, &name);
}

std::string TimeRanOutMessage(std::int32_t seconds) {
  return "Zoeken afgebroken na " + std::to_string(seconds) +
         (seconds == 1 ? " seconde" : " seconden");
}

// What one enquiry holds from List() to End(). Destroyed in the reverse
// order: street, town, info lines, matching info and subscriber, then what
// the subscriber scan's threads may still be asking when an error unwinds
// (the deadline, the prefilter, the pattern), which the tables' destructors
// end.
struct Enquiry::State {
  State(Directory& directory, const Query& query, const EnquirySettings& settings,
        ListingSink& sink)
      : query(query),
        settings(settings),
        sink(sink),
        window(settings),
        directory(directory),
        readsHandler(directory.ReadsHandler()),
        subscriber(directory.Source()),
        matchingInfo(directory.Source()),
        infoLines(directory.Source()),
        town(directory.Source()),
        street(directory.Source()),
        names(street, town) {}

  const Query& query;
  const EnquirySettings& settings;
  ListingSink& sink;
  ListingWindow window;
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
  AnswerEnd end;
};

Enquiry::Enquiry(Directory& directory, const Query& query, const EnquirySettings& settings,
                 ListingSink& sink) {
  // The state comes from CheckedAlloc, whose failure is the search's own
  // out-of-memory error (operator new's would not be).
  static_assert(alignof(State) <= alignof(std::max_align_t));
  void* block = CheckedAlloc(sizeof(State));
  try {
    state_ = new (block) State(directory, query, settings, sink);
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
  const Query& query = e.query;
  query.CheckFits();  // a front checked it already, as it built the query
  if (query.NamePattern() != nullptr) {
    e.pattern = CompiledPattern(query.NamePattern(), e.patternText, &e.patternName);
  }

  e.subscriber.Open("r");
  e.infoLines.Open("r");
  e.town.Open("r");
  e.street.Open("r");

  Deadline& deadline = e.deadline.emplace(e.settings.timeLimitSeconds);
  // Only a scan of the text files uses the prefilter; the remarks that hold
  // the -g text answer for every reader. An empty text lets every subscriber
  // through, one whose town or street is not found too.
  if (query.GlobalText() != nullptr && query.GlobalText()[0] != '\0') {
    // A read of the whole info table: it counts against the time of -e
    // (once that has passed, no listing follows).
    if (deadline.Limited()) e.infoLines.SetReadStop(&deadline);
    e.prefilter.SetGlobalText(query.GlobalText(), e.infoLines);
    e.infoLines.SetReadStop(nullptr);
  }
  if (!e.readsHandler) {
    e.prefilter.SetPattern(e.pattern.get());
    if (query.TownPrefix() != nullptr && query.TownPrefix()[0] != '\0') {
      e.prefilter.SetTownPrefix(query.TownPrefix(), e.town);
    }
    if (query.StreetPrefix() != nullptr && query.StreetPrefix()[0] != '\0') {
      e.prefilter.SetStreetPrefix(query.StreetPrefix(), e.street);
    }
  }
  const TableSource source = e.directory.Source();
  const SearchTables tables{e.subscriber, e.matchingInfo, e.infoLines, e.names,
                            e.pattern.get(), e.prefilter, query, e.sink, e.window,
                            e.readsHandler ? nullptr : &source};

  e.sink.Begin();

  if (deadline.Limited()) {
    e.subscriber.SetReadStop(&deadline);
    e.matchingInfo.SetReadStop(&deadline);
  }
  // The readings of -n in turn, until one finds anything; -d's initials go
  // with a reading that has none of its own.
  NameReadings readings(query.Name(), e.subscriber.FieldAt(subscriber_field::kSurname).maxLength,
                        e.subscriber.FieldAt(subscriber_field::kInitials).maxLength);
  NameSearch name;
  readings.Next(&name);
  for (;;) {
    if (name.initials == nullptr) name.initials = e.patternName.initials;
    ListAll(tables, name, deadline);
    if (e.window.Hits() > 0 || !GoesOn(tables, deadline) || !readings.Next(&name)) break;
  }
  e.end.hits = e.window.Hits();
  e.end.written = e.window.Written();
  e.end.listed = e.window.Listed();
  e.end.countBounded = e.window.CountBounded();
  e.end.hitLimitReached = e.window.LimitReached();
  e.end.morePastPage = e.window.MorePastPage();
  e.end.timeRanOut = deadline.CutShort();
  e.end.expressionGaveUp = e.pattern != nullptr && e.pattern->GaveUp();

  e.street.Close();
  e.town.Close();
  e.infoLines.Close();
  e.subscriber.Close();
}

const AnswerEnd& Enquiry::Outcome() const { return state_->end; }

const AnswerEnd& Enquiry::End() {
  State& e = *state_;
  e.sink.End(e.end);
  return e.end;
}

void Enquiry::RaiseIfExpressionGaveUp() const {
  if (state_->pattern != nullptr) state_->pattern->RaiseIfGaveUp();
}
