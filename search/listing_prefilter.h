#ifndef ZOEKBAAK_SEARCH_LISTING_PREFILTER_H_
#define ZOEKBAAK_SEARCH_LISTING_PREFILTER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "textstore/field_filter.h"
#include "textstore/record_prefilter.h"

class InfoTable;
class NamePattern;
class StreetTable;
class TownTable;

// The conditions of a search that are not one field's (-w, -s, -d), as a
// prefilter of the subscriber scan, so that its threads pass over most
// records that fail them. The search still tests every listing exactly
// (PassesListingTests); this only has to keep every subscriber that test
// would keep:
// - the town shown begins with the -w text: the TownOverride, when not
//   empty, begins with it (letters folded), else the TownId is one of the
//   towns whose name does;
// - the same for the street (-s): the StreetOverride, or the pair of TownId
//   and StreetId, from the streets found through their name index;
// - the -d pattern occurs in the surname;
// - the -g text occurs in the surname, initials, prefix or company (letters
//   folded), or the SubscriberId is one of those whose info remarks hold it
//   (when there are more of those than kMaxGlobalIds, every id passes).
// A field it cannot judge (an id that is no number) lets the record through,
// so that the exact test meets it and reports it.
class ListingPrefilter : public RecordPrefilter {
 public:
  // The most subscribers with a remark holding the -g text that are kept
  // (half a megabyte).
  static constexpr std::size_t kMaxGlobalIds = 128 * 1024;

  ListingPrefilter() = default;
  ListingPrefilter(const ListingPrefilter&) = delete;
  ListingPrefilter& operator=(const ListingPrefilter&) = delete;

  // Reads the towns whose name begins with prefix (letters folded).
  void SetTownPrefix(const char* prefix, TownTable& town);
  // Reads the streets whose name begins with prefix (letters folded).
  void SetStreetPrefix(const char* prefix, StreetTable& street);
  // Reads the info records whose remarks hold text (letters folded).
  void SetGlobalText(const char* text, InfoTable& info);
  // False when the subscriber with this id has no remark that holds the -g
  // text: an exact answer, for any reader, unless there were too many such
  // subscribers to keep (then, and without -g, true).
  bool RemarkMayHold(std::int32_t subscriberId) const;
  // Not owned; outlives this object.
  void SetPattern(const NamePattern* pattern) { pattern_ = pattern; }
  // Whether any condition is set.
  bool Active() const {
    return townPrefix_ != nullptr || streetPrefix_ != nullptr || globalText_ != nullptr ||
           pattern_ != nullptr;
  }

  bool MayPass(const FieldSpan* fields) const override;

 private:
  bool GlobalTextMayPass(const FieldSpan* fields) const;

  const char* townPrefix_ = nullptr;
  const char* streetPrefix_ = nullptr;
  const char* globalText_ = nullptr;
  FoldedNeedle globalNeedle_;  // globalText_, ready to look for
  bool allRemarksPass_ = false;  // too many subscribers with such a remark to keep
  const NamePattern* pattern_ = nullptr;
  std::vector<std::uint64_t> towns_;    // TownId, ascending
  std::vector<std::uint64_t> streets_;  // TownId and StreetId as one key, ascending
  std::vector<std::uint64_t> remarked_;  // SubscriberId, ascending
};

#endif  // ZOEKBAAK_SEARCH_LISTING_PREFILTER_H_
