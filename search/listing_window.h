#ifndef ZOEKBAAK_SEARCH_LISTING_WINDOW_H_
#define ZOEKBAAK_SEARCH_LISTING_WINDOW_H_

#include <cstdint>

#include "search/enquiry_settings.h"

// Which hits of an enquiry reach its sink, as EnquirySettings describes: the
// one place that counts them and decides, used by every listing path (one
// thread, a scan's threads), so that none can page or stop differently.
class ListingWindow {
 public:
  explicit ListingWindow(const EnquirySettings& settings)
      : maxHits_(settings.maxHits),
        offset_(settings.offset),
        pageSize_(settings.pageSize),
        countUpTo_(settings.countUpTo) {}

  // True while another hit may be taken: the hit limit is not reached, and
  // no listing past the page was found (or, when counting, the count is
  // below its bound).
  bool TakesMore() const {
    if (maxHits_ != 0 && hits_ >= maxHits_) return false;
    if (!morePastPage_) return true;
    return countUpTo_ != 0 && listed_ <= countUpTo_;
  }
  // Counts a listing that passed the query; true when it goes to the sink.
  // REQUIRES: TakesMore().
  bool Admit() {
    const std::uint32_t index = listed_++;
    ++hits_;
    if (index < offset_) return false;
    if (pageSize_ != 0 && index - offset_ >= pageSize_) {
      morePastPage_ = true;
      return false;
    }
    ++written_;
    return true;
  }
  // Whether the next listing would go to the sink, without counting it.
  bool WouldAdmit() const {
    return listed_ >= offset_ && (pageSize_ == 0 || listed_ - offset_ < pageSize_);
  }
  // Counts a hit that lists nothing: an extra number whose subscriber is not
  // listed.
  void CountUnlisted() { ++hits_; }

  // True when a listing may be held back or may stop the search early.
  bool Bounded() const { return maxHits_ != 0 || offset_ != 0 || pageSize_ != 0; }

  std::uint32_t Hits() const { return hits_; }
  std::uint32_t Written() const { return written_; }
  std::uint32_t Listed() const { return listed_; }
  // Counting went past its bound: there are more than countUpTo listings.
  bool CountBounded() const { return countUpTo_ != 0 && listed_ > countUpTo_; }
  bool LimitReached() const { return maxHits_ != 0 && hits_ >= maxHits_; }
  bool MorePastPage() const { return morePastPage_; }

 private:
  std::uint32_t maxHits_;
  std::uint32_t offset_;
  std::uint32_t pageSize_;
  std::uint32_t countUpTo_;
  std::uint32_t hits_ = 0;
  std::uint32_t listed_ = 0;
  std::uint32_t written_ = 0;
  bool morePastPage_ = false;
};

#endif  // ZOEKBAAK_SEARCH_LISTING_WINDOW_H_
