#ifndef ZOEKBAAK_SEARCH_RUN_SEARCH_H_
#define ZOEKBAAK_SEARCH_RUN_SEARCH_H_

#include <cstdint>
#include <string>

#include "output/output_format.h"

class Directory;
class ListingSink;
class Query;
struct EnquirySettings;

// One enquiry on an opened directory: a query, its settings and a sink.
// List() opens the tables (made from the directory's Source()), calls the
// sink's Begin() and gives it the listings of the two passes (own numbers,
// then extra numbers) that the settings let through (see EnquirySettings;
// ListingWindow decides), and closes the tables; End() calls the sink's
// End(). Between the two the directory's Finish() or EndEnquiry() may run.
// List() compiles the -d expression and opens the tables before it calls
// Begin(), so that an enquiry refused at its start leaves the sink (and a
// front's output file) untouched; the query's values were checked when it
// was built. Every failure is a FatalError that passes through; destroying
// the enquiry then destroys its tables, and the sink's End() is not called.
//
// With a time limit the time is checked before each record is asked for,
// and every few thousand records inside a read that passes over many
// without a hit (ReadStop); once it is up the search stops there: the
// listings given stay, End() still calls the sink's End(), and the answer
// says timeRanOut.
//
// A -d expression that the library gives up on for a name (too heavy) stops
// the search there in the same way, with expressionGaveUp; the error is
// the front's to report (RaiseIfExpressionGaveUp), once the sink has ended.
//
// REQUIRES: the directory, query, settings and sink outlive the enquiry;
// List() once, then End() once, after List() returned.
//
// Thread-safety: one thread uses an enquiry. Enquiries on several threads
// may run at once, each with its own sink, on directories of their own or
// on one shared directory of text files (see Directory). A FatalError ends
// only the enquiry it passes through: nothing it leaves behind changes what
// other enquiries, on this thread or another, find or write.
class Enquiry {
 public:
  Enquiry(Directory& directory, const Query& query, const EnquirySettings& settings,
          ListingSink& sink);
  ~Enquiry();
  Enquiry(const Enquiry&) = delete;
  Enquiry& operator=(const Enquiry&) = delete;

  void List();
  const AnswerEnd& End();
  // How the search ended. REQUIRES: List() returned.
  const AnswerEnd& Outcome() const;
  // Raises "Reguliere expressie \"%s\" te zwaar voor %s" when the -d
  // expression gave up on a name; nothing otherwise.
  void RaiseIfExpressionGaveUp() const;

 private:
  struct State;
  State* state_;  // in a CheckedAlloc block, as every block of a search
};

// Compiles the query's -d expression, raising its error when it does not
// compile (or asks for what the search does not allow); nothing without
// one. The enquiry compiles it again: this is for a front that tells a
// client's fault from the directory's.
void CheckNamePattern(const Query& query);

// "Zoeken afgebroken na N seconden" ("1 seconde" for one): what a front
// reports when the time limit stopped a search.
std::string TimeRanOutMessage(std::int32_t seconds);

// Test seam: while set, -e measures time in milliseconds by clock instead of
// the system's monotonic clock; nullptr restores that. Process-wide, for
// every enquiry on every thread: set it only while no enquiry runs; normal
// runs never set it.
void SetSearchClockForTesting(std::int64_t (*clock)());

#endif  // ZOEKBAAK_SEARCH_RUN_SEARCH_H_
