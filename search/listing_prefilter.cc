#include "search/listing_prefilter.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "base/decimal.h"
#include "base/latin1_case.h"
#include "search/name_pattern.h"
#include "table/schemas.h"

namespace {

namespace sf = subscriber_field;

// The key of a street: its TownId and StreetId, each as 32 bits.
std::uint64_t StreetKey(std::int32_t townId, std::int32_t streetId) {
  return (std::uint64_t{static_cast<std::uint32_t>(townId)} << 32) |
         static_cast<std::uint32_t>(streetId);
}

// The text a field buffer would hold: up to its first zero byte.
std::size_t TextLength(const FieldSpan& field) {
  const void* zero = std::memchr(field.begin, '\0', field.size);
  return zero == nullptr ? field.size
                         : static_cast<std::size_t>(static_cast<const char*>(zero) - field.begin);
}

// The number the table's GetNumber reads from the field; false when it would
// not read one (the text is no number, or too long to be one).
bool ReadId(const FieldSpan& field, std::int32_t* id) {
  // Nothing but up to nine digits: the number they write (the common case,
  // read without copying).
  if (field.size > 0 && field.size <= 9) {
    std::int32_t value = 0;
    std::size_t i = 0;
    for (; i < field.size; ++i) {
      const unsigned digit = static_cast<unsigned char>(field.begin[i]) - unsigned{'0'};
      if (digit > 9) break;
      value = value * 10 + static_cast<std::int32_t>(digit);
    }
    if (i == field.size) {
      *id = value;
      return true;
    }
  }
  char text[16];
  const std::size_t n = TextLength(field);
  if (n >= sizeof text) return false;
  std::memcpy(text, field.begin, n);
  text[n] = '\0';
  std::int64_t value = 0;
  if (*ReadDecimal(text, &value) != '\0') return false;
  *id = ClampTo32(value);
  return true;
}

// Whether the name shown passes: the override when it is not empty, else
// whether the key that the ids make is one of keys. An id that cannot be
// read passes.
template <typename MakeKey>
bool ShownNamePasses(const FieldSpan& override, const char* prefix,
                     const std::vector<std::uint64_t>& keys, MakeKey makeKey) {
  const std::size_t n = TextLength(override);
  if (n > 0) return StartsWithFolded(override.begin, n, prefix);
  std::uint64_t key;
  if (!makeKey(&key)) return true;
  return std::binary_search(keys.begin(), keys.end(), key);
}

}  // namespace

void ListingPrefilter::SetTownPrefix(const char* prefix, TownTable& town) {
  townPrefix_ = prefix;
  towns_.clear();
  town.ClearFilters();
  town.SetFilter(prefix, town_field::kTown, FilterKind::kFoldedPrefix);
  while (town.Next()) {
    towns_.push_back(static_cast<std::uint32_t>(town.GetNumber(town_field::kTownId)));
  }
  town.ClearFilters();
  std::sort(towns_.begin(), towns_.end());
}

void ListingPrefilter::SetStreetPrefix(const char* prefix, StreetTable& street) {
  streetPrefix_ = prefix;
  streets_.clear();
  street.ClearFilters();
  street.SetFilter(prefix, street_field::kStreet, FilterKind::kFoldedPrefix);
  while (street.Next()) {
    streets_.push_back(StreetKey(street.GetNumber(street_field::kTownId),
                                 street.GetNumber(street_field::kStreetId)));
  }
  street.ClearFilters();
  std::sort(streets_.begin(), streets_.end());
}

void ListingPrefilter::SetGlobalText(const char* text, InfoTable& info) {
  globalText_ = text;
  globalNeedle_ = FoldedNeedle(text);
  allRemarksPass_ = false;
  remarked_.clear();
  // No remark is long enough to hold a longer text.
  if (std::strlen(text) > info.FieldAt(info_field::kRemarks).maxLength) return;
  info.ClearFilters();
  info.SetFilter(text, info_field::kRemarks, FilterKind::kFoldedContains);
  while (info.Next()) {
    std::uint64_t id = static_cast<std::uint32_t>(info.GetNumber(info_field::kSubscriberId));
    // In SubscriberId order, as the info file is, an id's remarks come
    // together; any others the sort below merges.
    if (!remarked_.empty() && remarked_.back() == id) continue;
    if (remarked_.size() == kMaxGlobalIds) {
      allRemarksPass_ = true;
      remarked_.clear();
      remarked_.shrink_to_fit();
      break;
    }
    remarked_.push_back(id);
  }
  info.ClearFilters();
  std::sort(remarked_.begin(), remarked_.end());
  remarked_.erase(std::unique(remarked_.begin(), remarked_.end()), remarked_.end());
}

bool ListingPrefilter::RemarkMayHold(std::int32_t subscriberId) const {
  if (globalText_ == nullptr || allRemarksPass_) return true;
  return std::binary_search(remarked_.begin(), remarked_.end(),
                            std::uint64_t{static_cast<std::uint32_t>(subscriberId)});
}

bool ListingPrefilter::GlobalTextMayPass(const FieldSpan* fields) const {
  static_assert(sf::kInitials == sf::kSurname + 1 && sf::kPrefix == sf::kInitials + 1 &&
                sf::kCompany == sf::kPrefix + 1);
  const FieldSpan& surname = fields[sf::kSurname];
  const FieldSpan& company = fields[sf::kCompany];
  bool inPlace = true;  // the four fields lie in one line, a separator apart
  for (std::uint32_t field = sf::kSurname; field < sf::kCompany; ++field) {
    inPlace = inPlace && fields[field].begin + fields[field].size + 1 == fields[field + 1].begin;
  }
  if (inPlace) {
    // One look over the four and the separators between them: a text found
    // nowhere there is in none of them (found across a separator or after
    // a byte 0, it lets through a record that the exact test then drops).
    const std::size_t n = static_cast<std::size_t>(company.begin + company.size - surname.begin);
    if (globalNeedle_.FoundIn(surname.begin, n)) return true;
  } else {
    for (std::uint32_t field : {sf::kSurname, sf::kInitials, sf::kPrefix, sf::kCompany}) {
      if (globalNeedle_.FoundIn(fields[field].begin, TextLength(fields[field]))) return true;
    }
  }
  std::int32_t id;
  if (!ReadId(fields[sf::kSubscriberId], &id)) return true;
  return RemarkMayHold(id);
}

bool ListingPrefilter::MayPass(const FieldSpan* fields) const {
  if (globalText_ != nullptr && !GlobalTextMayPass(fields)) return false;
  if (pattern_ != nullptr &&
      !pattern_->MayMatch(fields[sf::kSurname].begin, TextLength(fields[sf::kSurname]))) {
    return false;
  }
  if (townPrefix_ != nullptr &&
      !ShownNamePasses(fields[sf::kTownOverride], townPrefix_, towns_, [&](std::uint64_t* key) {
        std::int32_t townId;
        if (!ReadId(fields[sf::kTownId], &townId)) return false;
        *key = static_cast<std::uint32_t>(townId);
        return true;
      })) {
    return false;
  }
  if (streetPrefix_ != nullptr &&
      !ShownNamePasses(fields[sf::kStreetOverride], streetPrefix_, streets_,
                       [&](std::uint64_t* key) {
                         std::int32_t townId, streetId;
                         if (!ReadId(fields[sf::kTownId], &townId) ||
                             !ReadId(fields[sf::kStreetId], &streetId)) {
                           return false;
                         }
                         *key = StreetKey(townId, streetId);
                         return true;
                       })) {
    return false;
  }
  return true;
}
