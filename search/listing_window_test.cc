#include "search/listing_window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a window gives for a run of events ('l' a listing, 'u' a hit that
// lists nothing), taken while it takes more: the events given to the sink
// by their place in the run, then the counts.
std::string Windowed(const EnquirySettings& settings, const std::string& events) {
  ListingWindow window(settings);
  std::string written;
  for (std::size_t i = 0; i < events.size() && window.TakesMore(); ++i) {
    if (events[i] == 'u') {
      window.CountUnlisted();
    } else if (window.Admit()) {
      written += std::to_string(i) + ",";
    }
  }
  return written + " hits " + std::to_string(window.Hits()) + " listed " +
         std::to_string(window.Listed()) + (window.LimitReached() ? " limit" : "") +
         (window.MorePastPage() ? " more" : "") + (window.CountBounded() ? " bounded" : "");
}

EnquirySettings Settings(std::uint32_t maxHits, std::uint32_t offset, std::uint32_t page,
                         std::uint32_t countUpTo = 0) {
  EnquirySettings s;
  s.maxHits = maxHits;
  s.offset = offset;
  s.pageSize = page;
  s.countUpTo = countUpTo;
  return s;
}

// Worked out by hand from the rules of EnquirySettings: the offset and the
// page count listings, the hit limit counts hits, a page stops at the first
// listing past it unless the count goes on to its bound.
TEST(ListingWindow, DecidesWhichHitsAreWrittenAndWhereTheSearchStops) {
  struct Case {
    EnquirySettings settings;
    const char* events;
    const char* expected;
  };
  const Case kCases[] = {
      {Settings(0, 0, 0), "llll", "0,1,2,3, hits 4 listed 4"},
      {Settings(2, 0, 0), "llll", "0,1, hits 2 listed 2 limit"},
      {Settings(2, 0, 0), "ulll", "1, hits 2 listed 1 limit"},
      {Settings(0, 1, 2), "lllll", "1,2, hits 4 listed 4 more"},
      // An unlisted hit is no listing: not in the offset, not past the page.
      {Settings(0, 1, 1), "lulu", "2, hits 4 listed 2"},
      {Settings(0, 0, 2), "llu", "0,1, hits 3 listed 2"},
      {Settings(0, 5, 2), "lll", " hits 3 listed 3"},
      // Counting past the page, to one more than the bound.
      {Settings(0, 0, 1, 3), "llllll", "0, hits 4 listed 4 more bounded"},
      {Settings(0, 0, 1, 3), "lll", "0, hits 3 listed 3 more"},
      {Settings(0, 0, 1, 3), "l", "0, hits 1 listed 1"},
      {Settings(3, 0, 1, 10), "llllll", "0, hits 3 listed 3 limit more"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Windowed(c.settings, c.events), c.expected) << c.events;
  }
}

}  // namespace
