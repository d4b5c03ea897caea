#include "search/name_lookups.h"

#include <cstring>

#include "base/fail.h"
#include "table/schemas.h"

struct NameLookups::StreetAnswer {
  std::int32_t townId;
  std::int32_t streetId;
  bool known;
  char name[kStreetSize];
};

struct NameLookups::TownAnswer {
  std::int32_t townId;
  bool known;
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
  Answer* answers = static_cast<Answer*>(CheckedAlloc(count * sizeof(Answer)));
  for (std::uint32_t i = 0; i < count; ++i) answers[i].known = false;
  return answers;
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
  StreetAnswer& answer = streets_[SlotOf(key, kStreetSlots)];
  if (!answer.known || answer.townId != townId || answer.streetId != streetId) {
    street_.SetNumberFilter(townId, street_field::kTownId);
    street_.SetNumberFilter(streetId, street_field::kStreetId);
    // Forgotten while the lookup runs, so that an error leaves no answer.
    answer.known = false;
    answer.name[0] = '\0';
    if (street_.Next()) street_.GetText(answer.name, street_field::kStreet);
    answer.townId = townId;
    answer.streetId = streetId;
    answer.known = true;
  }
  std::memcpy(destination, answer.name, std::strlen(answer.name) + 1);
}

void NameLookups::Town(std::int32_t townId, char (&destination)[kTownSize]) {
  if (towns_ == nullptr) towns_ = AllocateAnswers<TownAnswer>(kTownSlots);
  TownAnswer& answer = towns_[SlotOf(static_cast<std::uint32_t>(townId), kTownSlots)];
  if (!answer.known || answer.townId != townId) {
    town_.SetNumberFilter(townId, town_field::kTownId);
    answer.known = false;
    answer.name[0] = '\0';
    if (town_.Next()) town_.GetText(answer.name, town_field::kTown);
    answer.townId = townId;
    answer.known = true;
  }
  std::memcpy(destination, answer.name, std::strlen(answer.name) + 1);
}
