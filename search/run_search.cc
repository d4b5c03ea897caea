#include "search/run_search.h"

#include <cstdint>
#include <cstring>

#include "search/run_settings.h"
#include "handler/active_handler.h"
#include "handler/handler_loader.h"
#include "output/charset.h"
#include "output/html_writer.h"
#include "output/xml_writer.h"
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

// True while the hit limit still allows another record.
bool BelowLimit(std::uint32_t hits, std::uint32_t maxHits) {
  return maxHits == 0 || hits < maxHits;
}

}  // namespace

void RunSearch(const RunSettings& settings) {
  // Loading the data-source handler (-I) is the only place a handler enters.
  IOHandler* handler = settings.handlerSpec != nullptr ? LoadHandler(settings.handlerSpec, 'r')
                                                       : nullptr;
  HandlerGuard handlerGuard(handler);
  ActiveHandler = handler;

  const char* charset = settings.charset != nullptr ? settings.charset : "ascii";
  SelectCharset(CharsetCode(charset));

  // Destroyed in the reverse order: street, town, info lines, matching info,
  // subscriber.
  SubscriberTable subscriber;
  InfoTable matchingInfo;
  InfoTable infoLines;
  TownTable town;
  StreetTable street;

  subscriber.Open("r");
  infoLines.Open("r");
  town.Open("r");
  street.Open("r");

  std::FILE* out = settings.output;
  if (settings.xml) {
    WriteXmlHead(out, std::strcmp(charset, "iso-8859-1") == 0);
  } else if (settings.html) {
    WriteHtmlHead(out);
  }

  if (settings.searchName != nullptr) {
    subscriber.SetFilter(settings.searchName, subscriber_field::kSurname);
  }
  if (settings.searchPhone != nullptr) {
    subscriber.SetFilter(settings.searchPhone, subscriber.PhoneField());
  }

  std::uint32_t hits = 0;
  while (BelowLimit(hits, settings.maxHits) && subscriber.Next()) {
    WriteListing(subscriber, nullptr, infoLines, street, town, settings);
    ++hits;
  }

  // The extra numbers: when the own numbers gave nothing, or -i asks for them.
  if (settings.searchPhone != nullptr && (hits == 0 || settings.showInfo)) {
    subscriber.ClearFilters();
    matchingInfo.Open("r");
    matchingInfo.ClearFilters();
    matchingInfo.SetFilter(settings.searchPhone, matchingInfo.PhoneField());
    while (BelowLimit(hits, settings.maxHits) && matchingInfo.Next()) {
      subscriber.ClearFilters();
      subscriber.SetNumberFilter(matchingInfo.GetNumber(info_field::kSubscriberId),
                                 subscriber_field::kSubscriberId);
      if (settings.searchName != nullptr) {
        subscriber.SetFilter(settings.searchName, subscriber_field::kSurname);
      }
      // Only the first subscriber found is listed; the record counts either way.
      if (subscriber.Next()) {
        WriteListing(subscriber, &matchingInfo, infoLines, street, town, settings);
      }
      ++hits;
    }
    matchingInfo.Close();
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
