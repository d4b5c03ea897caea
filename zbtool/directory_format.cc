#include "zbtool/directory_format.h"

#include <cstring>

namespace {

const SubscriberTable& Subscribers() {
  static const SubscriberTable table;
  return table;
}
const InfoTable& Infos() {
  static const InfoTable table;
  return table;
}
const StreetTable& Streets() {
  static const StreetTable table;
  return table;
}
const TownTable& Towns() {
  static const TownTable table;
  return table;
}

}  // namespace

const Table& SchemaOf(DirectoryTable table) {
  switch (table) {
    case DirectoryTable::kTown:
      return Towns();
    case DirectoryTable::kStreet:
      return Streets();
    case DirectoryTable::kSubscriber:
      return Subscribers();
    case DirectoryTable::kInfo:
      break;
  }
  return Infos();
}

const Table& IndexSchema() {
  static const IndexTable table;
  return table;
}

std::string TableFileName(DirectoryTable table) {
  return std::string(SchemaOf(table).TableName()) + ".txt";
}

std::string IndexFileName(const char* indexName) { return std::string(indexName) + ".idx"; }

std::string HeaderLine(const Table& schema) {
  std::string line;
  for (std::uint32_t i = 0; i < schema.FieldCount(); ++i) {
    if (i > 0) line += '\t';
    line += schema.FieldAt(i).name;
  }
  return line;
}

std::uint32_t SplitFields(std::string_view record, std::string_view* fields,
                          std::uint32_t maxFields) {
  std::uint32_t count = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = record.find('\t', start);
    std::size_t end = tab == std::string_view::npos ? record.size() : tab;
    if (count < maxFields) fields[count] = record.substr(start, end - start);
    ++count;
    if (tab == std::string_view::npos) return count;
    start = tab + 1;
  }
}

bool CanonicalNumber(std::string_view text, std::string* canonical) {
  canonical->clear();
  if (text.empty()) return true;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return false;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return false;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return false;
  if (value != 0) *canonical = std::to_string(value);
  return true;
}

bool IsCanonicalNumber(std::string_view text) {
  std::string canonical;
  return CanonicalNumber(text, &canonical) && canonical == text;
}

std::int32_t NumberValue(std::string_view text) {
  std::int64_t value = 0;
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  for (std::size_t j = i; j < text.size(); ++j) value = value * 10 + (text[j] - '0');
  return static_cast<std::int32_t>(i == 1 ? -value : value);
}

void AppendNumberSortKey(std::int32_t value, std::string* key) {
  std::uint32_t biased = static_cast<std::uint32_t>(value) ^ 0x80000000u;
  for (int shift = 24; shift >= 0; shift -= 8) {
    key->push_back(static_cast<char>((biased >> shift) & 0xFF));
  }
}

void RecordSortKey(DirectoryTable table, const std::string_view* fields, std::string* key) {
  key->clear();
  if (table == DirectoryTable::kStreet) {
    AppendNumberSortKey(NumberValue(fields[street_field::kTownId]), key);
    AppendNumberSortKey(NumberValue(fields[street_field::kStreetId]), key);
    return;
  }
  std::uint32_t count = 0;
  const std::uint32_t* sortFields = nullptr;
  SchemaOf(table).SortOrder(&count, &sortFields);
  for (std::uint32_t i = 0; i < count; ++i) {
    AppendNumberSortKey(NumberValue(fields[sortFields[i]]), key);
  }
}

void IndexKey(const IndexDef& index, const std::string_view* fields, std::string* key) {
  key->clear();
  for (std::int32_t j = 0; j < index.fieldCount; ++j) {
    if (j > 0) key->push_back('|');
    key->append(fields[index.fields[j]]);
  }
}
