#ifndef ZOEKBAAK_TABLE_SCHEMAS_H_
#define ZOEKBAAK_TABLE_SCHEMAS_H_

#include <cstdint>

#include "table/table.h"

// The directory's tables. Each class carries its schema as constant data
// shared by all its objects; field numbers used anywhere in the system are
// positions in these field lists.

// Field numbers, named for readability at the call sites.
namespace subscriber_field {
constexpr std::uint32_t kSubscriberId = 0, kPhone = 1, kAreaCodeLen = 2, kTownId = 3,
                        kStreetId = 4, kHousenumber = 5, kHousenumberPostfix = 6,
                        kPostalcode = 7, kSurname = 8, kInitials = 9, kPrefix = 10,
                        kCompany = 11, kNumberType = 12, kTownOverride = 13,
                        kStreetOverride = 14;
constexpr std::uint32_t kCount = 15;
}  // namespace subscriber_field
namespace info_field {
constexpr std::uint32_t kSubscriberId = 0, kInfoId = 1, kPhone = 2, kAreaCodeLen = 3,
                        kRemarks = 4;
constexpr std::uint32_t kCount = 5;
}  // namespace info_field
namespace street_field {
constexpr std::uint32_t kStreetId = 0, kTownId = 1, kStreet = 2;
constexpr std::uint32_t kCount = 3;
}  // namespace street_field
namespace town_field {
constexpr std::uint32_t kTownId = 0, kTown = 1;
constexpr std::uint32_t kCount = 2;
}  // namespace town_field
namespace index_field {
constexpr std::uint32_t kKey = 0, kOffset = 1;
constexpr std::uint32_t kCount = 2;
}  // namespace index_field

// A table whose records carry a telephone number with an area-code length.
class PhoneTable : public Table {
 public:
  virtual std::uint32_t PhoneField() const = 0;
  virtual std::uint32_t AreaCodeLengthField() const = 0;

  // The first AreaCodeLen characters of the raw phone text (all of it when
  // shorter). destination holds at least 16 bytes. Returns destination.
  char* AreaCode(char* destination) const;
  // The raw phone text from character AreaCodeLen on (empty when the length
  // exceeds the text). destination holds at least 16 bytes.
  char* LocalNumber(char* destination) const;

 protected:
  PhoneTable(std::uint32_t fieldCount, TableSource source) : Table(fieldCount, source) {}
};

class SubscriberTable : public PhoneTable {
 public:
  // Read from source; the default reads the text file.
  explicit SubscriberTable(TableSource source = {});
  const char* TableName() const override;
  const FieldDef& FieldAt(std::uint32_t i) const override;
  void Indexes(std::uint32_t* count, const IndexDef** indexes) const override;
  void SortOrder(std::uint32_t* count, const std::uint32_t** fields) const override;
  std::uint32_t PhoneField() const override { return subscriber_field::kPhone; }
  std::uint32_t AreaCodeLengthField() const override { return subscriber_field::kAreaCodeLen; }
};

class InfoTable : public PhoneTable {
 public:
  // Read from source; the default reads the text file.
  explicit InfoTable(TableSource source = {});
  const char* TableName() const override;
  const FieldDef& FieldAt(std::uint32_t i) const override;
  void Indexes(std::uint32_t* count, const IndexDef** indexes) const override;
  void SortOrder(std::uint32_t* count, const std::uint32_t** fields) const override;
  std::uint32_t PhoneField() const override { return info_field::kPhone; }
  std::uint32_t AreaCodeLengthField() const override { return info_field::kAreaCodeLen; }

  // "f" when Remarks begins with "fax", else "m" when it begins with
  // "mobiele telefoon", else "t". destination holds 2 bytes.
  char* InfoKind(char* destination) const;
};

class StreetTable : public Table {
 public:
  // Read from source; the default reads the text file.
  explicit StreetTable(TableSource source = {});
  const char* TableName() const override;
  const FieldDef& FieldAt(std::uint32_t i) const override;
  void Indexes(std::uint32_t* count, const IndexDef** indexes) const override;
  void SortOrder(std::uint32_t* count, const std::uint32_t** fields) const override;
};

class TownTable : public Table {
 public:
  // Read from source; the default reads the text file.
  explicit TownTable(TableSource source = {});
  const char* TableName() const override;
  const FieldDef& FieldAt(std::uint32_t i) const override;
  void Indexes(std::uint32_t* count, const IndexDef** indexes) const override;
  void SortOrder(std::uint32_t* count, const std::uint32_t** fields) const override;
};

// An index file: rows of Key and Offset, sorted on Key, mapping a key text to
// the byte offset of a record's line in the table file.
class IndexTable : public Table {
 public:
  IndexTable();
  ~IndexTable() override;
  // Stores a copy of the index name (the table name), then Open(mode).
  void OpenIndex(const char* indexName, const char* mode);

  const char* TableName() const override;  // the index name
  const char* FileExtension() const override;  // "idx"
  const FieldDef& FieldAt(std::uint32_t i) const override;
  void Indexes(std::uint32_t* count, const IndexDef** indexes) const override;
  void SortOrder(std::uint32_t* count, const std::uint32_t** fields) const override;

 private:
  char* indexName_ = nullptr;
};

// The fields of each table, as its objects give them by FieldAt, for what
// is measured against the schema before any table is made (a query's
// values, a form's widths).
const FieldDef& SubscriberFieldAt(std::uint32_t field);
const FieldDef& InfoFieldAt(std::uint32_t field);
const FieldDef& StreetFieldAt(std::uint32_t field);
const FieldDef& TownFieldAt(std::uint32_t field);

#endif  // ZOEKBAAK_TABLE_SCHEMAS_H_
