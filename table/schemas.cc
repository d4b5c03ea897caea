/*
 * Supplies the constant schemas behind the table classes: field lists, index definitions and sort
 * orders that the base Table asks for through virtual calls. A field's position in its array is
 * its number, and the index and sort arrays refer to fields by that number, so the arrays of a
 * table have to change together. Each constructor passes the length of its field array to the
 * base, and the static asserts tie that length to the header's constants. An index file's table
 * differs: its name comes at run time and is held as an owned copy.
 */
#include "table/schemas.h"

#include <cstring>

#include "base/fail.h"
#include "textstore/index_reader.h"

namespace {

const FieldDef kSubscriberFields[] = {
    {"SubscriberId", 7, 1, 0},   {"Phone", 15, 0, 1},     {"AreaCodeLen", 1, 1, 1},
    {"TownId", 5, 1, 0},         {"StreetId", 4, 1, 0},   {"Housenumber", 5, 1, 1},
    {"HousenumberPostfix", 15, 0, 1}, {"Postalcode", 6, 0, 1}, {"Surname", 60, 0, 1},
    {"Initials", 40, 0, 1},      {"Prefix", 30, 0, 1},    {"Company", 50, 0, 1},
    {"NumberType", 1, 0, 1},     {"TownOverride", 50, 0, 0}, {"StreetOverride", 40, 0, 0},
};
// With a field count of 1 only the first number counts: {8, 0} means Surname, and its 0 is filler,
// not SubscriberId.
const IndexDef kSubscriberIndexes[] = {{"subphone", 1, {1, 0}, IndexKind::kExact},
                                       {"subname", 1, {8, 0}, IndexKind::kFoldedSearch}};
const std::uint32_t kSubscriberSortOrder[] = {0};

const FieldDef kInfoFields[] = {
    {"SubscriberId", 7, 1, 0}, {"InfoId", 3, 1, 0}, {"Phone", 15, 0, 1},
    {"AreaCodeLen", 1, 1, 1},  {"Remarks", 120, 0, 1},
};
const IndexDef kInfoIndexes[] = {{"infphone", 1, {2, 0}, IndexKind::kExact}};
const std::uint32_t kInfoSortOrder[] = {0, 1};

const FieldDef kStreetFields[] = {
    {"StreetId", 4, 1, 0}, {"TownId", 5, 1, 0}, {"Street", 40, 0, 1},
};
// Both numbers of strnum count, as its field count is 2: the key is made of StreetId (0) and
// TownId (1).
const IndexDef kStreetIndexes[] = {{"strnum", 2, {0, 1}, IndexKind::kExact},
                                    {"strname", 1, {2, 0}, IndexKind::kExact}};

const FieldDef kTownFields[] = {{"TownId", 5, 1, 0}, {"Town", 50, 0, 1}};
const std::uint32_t kTownSortOrder[] = {0};

// The index reader's own row layout, as a schema.
constexpr FieldDef kIndexFields[] = {
    {IndexReader::kFields[0].name, IndexReader::kFields[0].maxLength, 0, 0},
    {IndexReader::kFields[1].name, IndexReader::kFields[1].maxLength, 1, 0},
};
const std::uint32_t kIndexSortOrder[] = {0};

// Taking the array by reference lets N be deduced; a plain pointer would not compile.
template <std::size_t N>
constexpr std::uint32_t CountOf(const FieldDef (&)[N]) {
  return static_cast<std::uint32_t>(N);
}

}  // namespace

// Only the number of rows is checked: two swapped rows still compile, but their field numbers in
// the header would then name the wrong fields.
static_assert(sizeof kSubscriberFields / sizeof kSubscriberFields[0] == subscriber_field::kCount);
static_assert(sizeof kInfoFields / sizeof kInfoFields[0] == info_field::kCount);
static_assert(sizeof kStreetFields / sizeof kStreetFields[0] == street_field::kCount);
static_assert(sizeof kTownFields / sizeof kTownFields[0] == town_field::kCount);
static_assert(sizeof kIndexFields / sizeof kIndexFields[0] == index_field::kCount);

const FieldDef& SubscriberFieldAt(std::uint32_t field) { return kSubscriberFields[field]; }
const FieldDef& InfoFieldAt(std::uint32_t field) { return kInfoFields[field]; }
const FieldDef& StreetFieldAt(std::uint32_t field) { return kStreetFields[field]; }
const FieldDef& TownFieldAt(std::uint32_t field) { return kTownFields[field]; }

// The count comes from the array's type, since the base constructor cannot yet reach this class's
// FieldAt().
SubscriberTable::SubscriberTable(TableSource source) : PhoneTable(CountOf(kSubscriberFields), source) {}
const char* SubscriberTable::TableName() const { return "subscriber"; }
const FieldDef& SubscriberTable::FieldAt(std::uint32_t i) const { return kSubscriberFields[i]; }
// A row added to kSubscriberIndexes stays unseen until the count here is raised too.
void SubscriberTable::Indexes(std::uint32_t* count, const IndexDef** indexes) const {
  *count = 2;
  *indexes = kSubscriberIndexes;
}
void SubscriberTable::SortOrder(std::uint32_t* count, const std::uint32_t** fields) const {
  *count = 1;
  *fields = kSubscriberSortOrder;
}

InfoTable::InfoTable(TableSource source) : PhoneTable(CountOf(kInfoFields), source) {}
const char* InfoTable::TableName() const { return "info"; }
const FieldDef& InfoTable::FieldAt(std::uint32_t i) const { return kInfoFields[i]; }
void InfoTable::Indexes(std::uint32_t* count, const IndexDef** indexes) const {
  *count = 1;
  *indexes = kInfoIndexes;
}
void InfoTable::SortOrder(std::uint32_t* count, const std::uint32_t** fields) const {
  *count = 2;
  *fields = kInfoSortOrder;
}

StreetTable::StreetTable(TableSource source) : Table(CountOf(kStreetFields), source) {}
const char* StreetTable::TableName() const { return "street"; }
const FieldDef& StreetTable::FieldAt(std::uint32_t i) const { return kStreetFields[i]; }
void StreetTable::Indexes(std::uint32_t* count, const IndexDef** indexes) const {
  *count = 2;
  *indexes = kStreetIndexes;
}
// A count of 0 with a null list declares no sort order, so callers have to go by the count.
void StreetTable::SortOrder(std::uint32_t* count, const std::uint32_t** fields) const {
  *count = 0;
  *fields = nullptr;
}

TownTable::TownTable(TableSource source) : Table(CountOf(kTownFields), source) {}
const char* TownTable::TableName() const { return "town"; }
const FieldDef& TownTable::FieldAt(std::uint32_t i) const { return kTownFields[i]; }
void TownTable::Indexes(std::uint32_t* count, const IndexDef** indexes) const {
  *count = 0;
  *indexes = nullptr;
}
void TownTable::SortOrder(std::uint32_t* count, const std::uint32_t** fields) const {
  *count = 1;
  *fields = kTownSortOrder;
}

IndexTable::IndexTable() : Table(CountOf(kIndexFields), TableSource{}) {}  // always a text file
// The base destructor closes too, but by then this class's TableName() can no longer be called.
IndexTable::~IndexTable() {
  // Close first: closing may still name the file through TableName().
  Close();
  FreeBlock(indexName_);
}
void IndexTable::OpenIndex(const char* indexName, const char* mode) {
  // The copy is complete before the old name is freed, so indexName may be the pointer TableName()
  // returned, and a failed allocation leaves the old name in place. The name has to be set before
  // Open(), which builds the file name from it: "subphone" (8 characters, 9 bytes here) opens
  // subphone.idx.
  std::size_t n = std::strlen(indexName);
  char* copy = static_cast<char*>(CheckedAlloc(n + 1));
  std::memcpy(copy, indexName, n + 1);
  FreeBlock(indexName_);
  indexName_ = copy;
  Open(mode);
}
const char* IndexTable::TableName() const { return indexName_ != nullptr ? indexName_ : ""; }
const char* IndexTable::FileExtension() const { return "idx"; }
const FieldDef& IndexTable::FieldAt(std::uint32_t i) const { return kIndexFields[i]; }
void IndexTable::Indexes(std::uint32_t* count, const IndexDef** indexes) const {
  *count = 0;
  *indexes = nullptr;
}
void IndexTable::SortOrder(std::uint32_t* count, const std::uint32_t** fields) const {
  *count = 1;
  *fields = kIndexSortOrder;
}
