#ifndef ZOEKBAAK_OUTPUT_LISTING_SINK_H_
#define ZOEKBAAK_OUTPUT_LISTING_SINK_H_

#include "output/listing_values.h"
#include "output/output_format.h"

class FormatSink;

// Where an enquiry's listings go, one at a time and typed: a format row
// writing them as bytes (FormatSink), the web page rendering them, a test
// collecting them. The enquiry decides which hits reach it (the offset,
// the page, the limits); a sink only receives them.
//
// The enquiry calls Begin() once it has checked its start (so a refused
// enquiry leaves the sink untouched), then Listing() for each listing, then
// End() when it ended without an error. A FatalError a sink raises ends
// the enquiry.
class ListingSink {
 public:
  virtual ~ListingSink() = default;

  virtual void Begin() = 0;
  // One listing. values are the subscriber's fields in ISO-8859-1, the
  // street and town as shown, the number the one listed; the sink may change
  // them in place. lines walks the subscriber's extra lines (with the number
  // types asked for): the sink reads them only when showInfo is set.
  virtual void Listing(ListingValues& values, InfoLines& lines, bool showInfo) = 0;
  virtual void End(const AnswerEnd& end) = 0;

  // This sink as a format row over a stream, or nullptr. Listings for a
  // FormatSink may be made on a scan's threads, each thread writing them in
  // the same format to a stream of its own, whose bytes then go to the
  // sink's stream in order.
  virtual FormatSink* AsFormatSink() { return nullptr; }
};

#endif  // ZOEKBAAK_OUTPUT_LISTING_SINK_H_
