#include "search/run_search.h"

#include <cstdint>

#include "search/run_settings.h"
#include "handler/active_handler.h"
#include "handler/handler_loader.h"
#include "output/charset.h"
#include "output/output_stream.h"
#include "output/html_writer.h"
#include "output/xml_writer.h"
#include "search/name_lookups.h"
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
// is UTF-8, and restores what it was when the run ends, normally or not.
class Utf8OutputGuard {
 public:
  Utf8OutputGuard(OutputStream& out, Charset charset) : out_(out), before_(out.Utf8Output()) {
    out_.SetUtf8Output(charset == Charset::kUtf8);
  }
  Utf8OutputGuard(const Utf8OutputGuard&) = delete;
  Utf8OutputGuard& operator=(const Utf8OutputGuard&) = delete;
  ~Utf8OutputGuard() { out_.SetUtf8Output(before_); }

 private:
  OutputStream& out_;
  bool before_;
};

// The encoding an XML document declares: none for ascii.
const char* XmlEncoding(Charset charset) {
  switch (charset) {
    case Charset::kIso88591: return "ISO-8859-1";
    case Charset::kUtf8: return "UTF-8";
    default: return nullptr;
  }
}

// True while the hit limit still allows another record.
bool BelowLimit(std::uint32_t hits, std::uint32_t maxHits) {
  return maxHits == 0 || hits < maxHits;
}

// The tables of one run and where its listings go.
struct SearchTables {
  SubscriberTable& subscriber;
  InfoTable& matchingInfo;
  InfoTable& infoLines;
  NameLookups& names;  // street and town names, each asked once
};

// The own numbers: every subscriber whose own record matches the name and
// phone filters, while the limit allows. Returns the hits counted.
std::uint32_t ListOwnNumbers(const SearchTables& t, const RunSettings& settings,
                             OutputStream& out) {
  if (settings.searchName != nullptr) {
    t.subscriber.SetFilter(settings.searchName, subscriber_field::kSurname);
  }
  if (settings.searchPhone != nullptr) {
    t.subscriber.SetFilter(settings.searchPhone, t.subscriber.PhoneField());
  }
  std::uint32_t hits = 0;
  while (BelowLimit(hits, settings.maxHits) && t.subscriber.Next()) {
    WriteListing(t.subscriber, nullptr, t.infoLines, t.names, settings, out);
    ++hits;
  }
  return hits;
}

// The extra numbers: the info records whose number is the phone searched for,
// each listing its subscriber (when the name filter lets it), counting on from
// hits while the limit allows. Opens and closes the matching-info table.
void ListExtraNumbers(const SearchTables& t, const RunSettings& settings, OutputStream& out,
                      std::uint32_t hits) {
  t.subscriber.ClearFilters();
  t.matchingInfo.Open("r");
  t.matchingInfo.ClearFilters();
  t.matchingInfo.SetFilter(settings.searchPhone, t.matchingInfo.PhoneField());
  while (BelowLimit(hits, settings.maxHits) && t.matchingInfo.Next()) {
    t.subscriber.ClearFilters();
    t.subscriber.SetNumberFilter(t.matchingInfo.GetNumber(info_field::kSubscriberId),
                                 subscriber_field::kSubscriberId);
    if (settings.searchName != nullptr) {
      t.subscriber.SetFilter(settings.searchName, subscriber_field::kSurname);
    }
    // Only the first subscriber found is listed; the record counts either way.
    if (t.subscriber.Next()) {
      WriteListing(t.subscriber, &t.matchingInfo, t.infoLines, t.names, settings, out);
    }
    ++hits;
  }
  t.matchingInfo.Close();
}

}  // namespace

void RunSearch(RunSettings& settings) {
  // Loading the data-source handler (-I) is the only place a handler enters.
  IOHandler* handler = settings.handlerSpec != nullptr ? LoadHandler(settings.handlerSpec, 'r')
                                                       : nullptr;
  HandlerGuard handlerGuard(handler);
  ActiveHandler = handler;

  // Destroyed in the reverse order: street, town, info lines, matching info,
  // subscriber.
  SubscriberTable subscriber;
  InfoTable matchingInfo;
  InfoTable infoLines;
  TownTable town;
  StreetTable street;
  NameLookups names(street, town);
  const SearchTables tables{subscriber, matchingInfo, infoLines, names};

  subscriber.Open("r");
  infoLines.Open("r");
  town.Open("r");
  street.Open("r");

  OutputStream& out = settings.Output();
  Utf8OutputGuard utf8Output(out, settings.charset);
  if (settings.xml) {
    WriteXmlHead(out, XmlEncoding(settings.charset));
  } else if (settings.html) {
    WriteHtmlHead(out);
  }

  std::uint32_t hits = ListOwnNumbers(tables, settings, out);
  // The extra numbers: when the own numbers gave nothing, or -i asks for them.
  if (settings.searchPhone != nullptr && (hits == 0 || settings.showInfo)) {
    ListExtraNumbers(tables, settings, out, hits);
  }

  street.Close();
  town.Close();
  infoLines.Close();
  subscriber.Close();

  handlerGuard.FinishAndRelease();

  if (settings.xml) {
    WriteXmlFoot(out);
  } else if (settings.html) {
    WriteHtmlFoot(out);
  }
}
