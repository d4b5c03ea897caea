#include "search/name_lookups.h"

#include <cstring>

#include "base/fail.h"
#include "table/schemas.h"

// The slots hold an answer only where their bit in the known set is on, so
// the tables are not written before use (their memory is touched only where
// answers are stored).
struct NameLookups::StreetAnswer {
  std::int32_t townId;
  std::int32_t streetId;
  char name[kStreetSize];
};

struct NameLookups::TownAnswer {
  std::int32_t townId;
  char name[kTownSize];
};

namespace {

// The slot of a key among count slots (a power of two): the key's bits mixed,
// so that neighbouring ids spread over the table.
std::uint32_t SlotOf(std::uint64_t key, std::uint32_t count) {
  key *= 0x9E3779B97F4A7C15u;
  return static_cast<std::uint32_t>(key >> 32) & (count - 1);
}

template <typename Answer>
Answer* AllocateAnswers(std::uint32_t count) {
  return static_cast<Answer*>(CheckedAlloc(count * sizeof(Answer)));
}

bool IsKnown(const std::uint64_t* known, std::uint32_t slot) {
  return (known[slot / 64] >> (slot % 64) & 1) != 0;
}

void SetKnown(std::uint64_t* known, std::uint32_t slot, bool on) {
  std::uint64_t bit = std::uint64_t{1} << (slot % 64);
  known[slot / 64] = on ? known[slot / 64] | bit : known[slot / 64] & ~bit;
}

}  // namespace

static_assert((NameLookups::kStreetSlots & (NameLookups::kStreetSlots - 1)) == 0);
static_assert((NameLookups::kTownSlots & (NameLookups::kTownSlots - 1)) == 0);

NameLookups::~NameLookups() {
  FreeBlock(streets_);
  FreeBlock(towns_);
}

void NameLookups::Street(std::int32_t townId, std::int32_t streetId,
                         char (&destination)[kStreetSize]) {
  if (streets_ == nullptr) streets_ = AllocateAnswers<StreetAnswer>(kStreetSlots);
  std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(townId)) << 32 |
                      static_cast<std::uint32_t>(streetId);
  std::uint32_t slot = SlotOf(key, kStreetSlots);
  StreetAnswer& answer = streets_[slot];
  if (!IsKnown(streetKnown_, slot) || answer.townId != townId || answer.streetId != streetId) {
    // Forgotten while the lookup runs, so that an error leaves no answer.
    SetKnown(streetKnown_, slot, false);
    street_.SetNumberFilter(townId, street_field::kTownId);
    street_.SetNumberFilter(streetId, street_field::kStreetId);
    answer.name[0] = '\0';
    if (street_.Next()) street_.GetText(answer.name, street_field::kStreet);
    answer.townId = townId;
    answer.streetId = streetId;
    SetKnown(streetKnown_, slot, true);
  }
  std::memcpy(destination, answer.name, std::strlen(answer.name) + 1);
}

void NameLookups::Town(std::int32_t townId, char (&destination)[kTownSize]) {
  if (towns_ == nullptr) towns_ = AllocateAnswers<TownAnswer>(kTownSlots);
  std::uint32_t slot = SlotOf(static_cast<std::uint32_t>(townId), kTownSlots);
  TownAnswer& answer = towns_[slot];
  if (!IsKnown(townKnown_, slot) || answer.townId != townId) {
    SetKnown(townKnown_, slot, false);
    town_.SetNumberFilter(townId, town_field::kTownId);
    answer.name[0] = '\0';
    if (town_.Next()) town_.GetText(answer.name, town_field::kTown);
    answer.townId = townId;
    SetKnown(townKnown_, slot, true);
  }
  std::memcpy(destination, answer.name, std::strlen(answer.name) + 1);
}
