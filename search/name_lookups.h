#ifndef ZOEKBAAK_SEARCH_NAME_LOOKUPS_H_
#define ZOEKBAAK_SEARCH_NAME_LOOKUPS_H_

#include <cstdint>

#include "output/listing_values.h"

class StreetTable;
class TownTable;

// The street and town names of a run's listings: a street by TownId and
// StreetId, a town by TownId. The tables do not change during a run, so an
// answer, found or not found, is remembered and given again without a read.
// Memory is bounded: each kind has a fixed table of answers, and a new answer
// takes the place of the one its ids share a slot with. A lookup that raises
// an error (a read error, a malformed record) remembers nothing, so the same
// lookup later reads again and raises it again.
class NameLookups {
 public:
  static constexpr std::uint32_t kStreetSlots = 16384;
  static constexpr std::uint32_t kTownSlots = 4096;

  NameLookups(StreetTable& street, TownTable& town) : street_(street), town_(town) {}
  ~NameLookups();
  NameLookups(const NameLookups&) = delete;
  NameLookups& operator=(const NameLookups&) = delete;

  // The name of the street with these ids into destination, the empty text
  // when the street table has none. A lookup not remembered filters the
  // street table on TownId, then StreetId, and takes its first record.
  void Street(std::int32_t townId, std::int32_t streetId, char (&destination)[kStreetSize]);
  // The name of the town with townId, the empty text when there is none.
  void Town(std::int32_t townId, char (&destination)[kTownSize]);

 private:
  struct StreetAnswer;
  struct TownAnswer;

  StreetTable& street_;
  TownTable& town_;
  StreetAnswer* streets_ = nullptr;  // kStreetSlots, allocated at the first lookup
  TownAnswer* towns_ = nullptr;      // kTownSlots, likewise
  // Which slots hold an answer, a bit each.
  std::uint64_t streetKnown_[kStreetSlots / 64] = {};
  std::uint64_t townKnown_[kTownSlots / 64] = {};
};

#endif  // ZOEKBAAK_SEARCH_NAME_LOOKUPS_H_
