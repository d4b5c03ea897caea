#ifndef ZOEKBAAK_SEARCH_ENQUIRY_SETTINGS_H_
#define ZOEKBAAK_SEARCH_ENQUIRY_SETTINGS_H_

#include <cstdint>

#include "output/charset.h"
#include "output/output_format.h"

// How one enquiry is carried out, apart from what it looks for (Query):
// the format and character set its sink writes in, and which of the hits
// reach the sink.
//
// Every listing that passes the query counts as a hit, and so does, in the
// pass over the extra numbers, a matching number whose subscriber is not
// listed; no hit is taken once maxHits are counted. Of the listings, the
// first offset are counted but not given to the sink, and after them at
// most pageSize are (0: no bound); with a page the search stops at the
// first listing past it, and AnswerEnd::morePastPage says there was one;
// with countUpTo it goes on counting the listings after the page, without
// giving them to the sink, until one more than countUpTo are counted in all
// (then AnswerEnd::countBounded: there are more than countUpTo) or the
// search ends, so that AnswerEnd::listed is the answer's total.
struct EnquirySettings {
  OutputFormat format = OutputFormat::kPlain;
  Charset charset = Charset::kAscii;
  std::uint32_t maxHits = 0;      // 0: no limit
  std::uint32_t offset = 0;
  std::uint32_t pageSize = 0;     // 0: no page
  std::uint32_t countUpTo = 0;    // 0: stop at the first listing past the page
  std::int32_t timeLimitSeconds = 0;  // 0: no limit; the time is checked as -e describes
};

#endif  // ZOEKBAAK_SEARCH_ENQUIRY_SETTINGS_H_
