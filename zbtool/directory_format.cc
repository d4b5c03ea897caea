/*
 * Holds the rules for a directory's records that the tool's commands share: splitting a line into
 * fields, checking and rewriting their values, and deriving sort and index keys. A record goes
 * first through RecordSplitter, which yields views into the line, and those views then feed
 * CheckFieldValues, CanonicalRecord, RecordSortKey or IndexKey. Number handling rests on
 * ReadDecimalText, so the checks and the sort keys see the same value for a text. Faults are
 * raised through Fail; the two Try functions turn them into a false result with a message.
 */
#include "zbtool/directory_format.h"

#include <cstring>
#include <limits>

#include "base/decimal.h"
#include "base/fail.h"
#include "base/latin1_case.h"
#include "base/utf8.h"
#include "output/listing_values.h"
#include "textstore/parse_record.h"

namespace {

// ReadDecimal on a text that need not end in a zero byte: returns how many
// bytes of text the number took (all of them for a whole number; the empty
// text counts as a whole 0, as the program reads an empty numeric field).
std::size_t ReadDecimalText(std::string_view text, std::int64_t* value) {
  // ReadDecimal needs a text that ends in a zero byte, which a view does not promise. Up to 31
  // characters are copied here without an allocation; longer texts go to large.
  char small[32];
  std::string large;
  char* copy = small;
  if (text.size() >= sizeof small) {
    large.assign(text);
    copy = large.data();
  } else {
    std::memcpy(small, text.data(), text.size());
    small[text.size()] = '\0';
  }
  if (text.empty()) {
    *value = 0;
    return 0;
  }
  // ReadDecimal returns where the number stopped, so the distance is the length used: 2 for "12x",
  // which is less than its size 3 and so not a whole number.
  return static_cast<std::size_t>(ReadDecimal(copy, value) - copy);
}

// This and the three functions below create their table on the first call and keep it until the
// program ends, so references to it stay valid.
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
    // kInfo leaves the switch for the return below it, so every path returns a schema.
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

// REQUIRES: schema has at most kMaxFields fields, the size of fields_, and outlives the splitter,
// which keeps a reference to it.
RecordSplitter::RecordSplitter(const Table& schema, bool wideNumbers) : schema_(schema) {
  layout_.fieldCount = schema.FieldCount();
  for (std::uint32_t i = 0; i < layout_.fieldCount; ++i) {
    const FieldDef& field = schema.FieldAt(i);
    // Only numeric fields lose their length limit; a text field that is too long is still refused
    // in a source record.
    bool wide = wideNumbers && field.numeric != 0;
    fields_[i] = {field.name, wide ? std::numeric_limits<std::uint32_t>::max() : field.maxLength,
                  field.numeric != 0};
  }
  // layout_ points into this same object, which is why the class forbids copying: a copy would
  // still point to the fields of the original.
  layout_.fields = fields_;
}

void RecordSplitter::Split(std::string_view line, const char* label,
                           std::string_view* fields) const {
  WalkRecord(layout_, line.data(), line.data() + line.size(), label,
             [fields](std::uint32_t j, const char* begin, std::size_t n) {
               // A view, not a copy: fields are usable only as long as the bytes of line are.
               fields[j] = std::string_view(begin, n);
             });
}

bool RecordSplitter::TrySplit(std::string_view line, const char* label, std::string_view* fields,
                              std::string* problem) const {
  // The checker reports every faulty record and reads on, so here, and only
  // here and in TryCheckFieldValues, the parser's error becomes a result.
  // Nothing is owned between the raise and this catch.
  try {
    Split(line, label, fields);
    return true;
  } catch (const FatalError& error) {
    // *problem is written only on this path; after a success it keeps its former content.
    problem->assign(error.Text());
    return false;
  }
}

bool RecordSplitter::IsHeader(std::string_view line) const {
  return IsHeaderLine(layout_, line.data(), line.size());
}

std::size_t RecordSplitter::MaxRecordSize() const {
  std::size_t size = 2 + (layout_.fieldCount - 1);  // CR LF and the TABs
  // Two fields of at most 4 and 50 bytes, for example, give 2 + 1 + 54 = 57. In a splitter with
  // wideNumbers each numeric field adds 4294967295.
  for (std::uint32_t i = 0; i < layout_.fieldCount; ++i) size += fields_[i].maxLength;
  return size;
}

namespace {

bool IsAreaCodeLength(const Table& schema, std::uint32_t field) {
  // The cast gives null for a schema that is not a PhoneTable, and such a schema has no area code
  // length.
  const auto* phones = dynamic_cast<const PhoneTable*>(&schema);
  return phones != nullptr && phones->AreaCodeLengthField() == field;
}

bool IsHousenumber(const Table& schema, std::uint32_t field) {
  return dynamic_cast<const SubscriberTable*>(&schema) != nullptr &&
         field == subscriber_field::kHousenumber;
}

[[noreturn]] void FailNotANumber(const FieldDef& field, std::string_view text,
                                const char* label) {
  // %s needs a zero byte at the end, which the view may lack.
  std::string copy(text);
  Fail(false, "Field %s is not a number: \"%s\" (%s)", field.name, copy.c_str(), label);
}

}  // namespace

void CanonicalRecord(const Table& schema, const std::string_view* fields, const char* label,
                     std::string* record) {
  // *record is cleared before the fields are read, so they must not be views into it.
  record->clear();
  std::string canonical;
  for (std::uint32_t i = 0; i < schema.FieldCount(); ++i) {
    const FieldDef& field = schema.FieldAt(i);
    if (i > 0) record->push_back(FieldSeparator);
    if (field.numeric == 0) {
      record->append(fields[i]);
      continue;
    }
    // A source text such as "0005" is written as "5", and "0" as the empty text.
    if (!CanonicalNumber(fields[i], &canonical)) FailNotANumber(field, fields[i], label);
    record->append(canonical);
  }
  record->append(RecordTerminator());
}

void CheckFieldValues(const Table& schema, const std::string_view* fields, ValueRules rules,
                      const char* label) {
  const bool written = rules == ValueRules::kWritten;
  // A loop of its own, before the number checks, so that a zero byte in any field is reported
  // ahead of a bad number in an earlier one.
  for (std::uint32_t i = 0; written && i < schema.FieldCount(); ++i) {
    if (fields[i].find('\0') != std::string_view::npos) {
      Fail(false, "Record contains a zero byte (%s)", label);
    }
  }
  for (std::uint32_t i = 0; i < schema.FieldCount(); ++i) {
    const FieldDef& field = schema.FieldAt(i);
    if (field.numeric == 0) continue;
    bool whole = false;
    std::int32_t value = NumberValue(fields[i], &whole);
    if (!whole) FailNotANumber(field, fields[i], label);
    // kReadable ends here and accepts numbers beyond 32 bits: 9999999999 is read as 2147483647.
    // The canonical check below refuses it.
    if (!written) continue;
    if (!IsCanonicalNumber(fields[i])) {
      std::string text(fields[i]);
      Fail(false, "Field %s is not a number in canonical form: \"%s\" (%s)", field.name,
           text.c_str(), label);
    }
    // The listing prints an area code of at most kAreaCodeSize - 1
    // characters, and a house number as an unsigned value.
    std::int32_t low = 0, high = std::numeric_limits<std::int32_t>::max();
    if (IsAreaCodeLength(schema, i)) {
      // With 7 printable characters, a length of 8 is reported as outside 0 to 7.
      high = static_cast<std::int32_t>(kAreaCodeSize - 1);
    } else if (!IsHousenumber(schema, i)) {
      // Other numeric fields may hold any 32-bit value, negative ones included. For a house number
      // high stays at its maximum, so only a negative value fails.
      continue;
    }
    if (value < low || value > high) {
      Fail(false, "Field %s is %d, outside %d to %d (%s)", field.name, static_cast<int>(value),
           static_cast<int>(low), static_cast<int>(high), label);
    }
  }
}

std::vector<std::string> DoubtfulValues(const Table& schema, const std::string_view* fields) {
  std::vector<std::string> reasons;
  const auto* phones = dynamic_cast<const PhoneTable*>(&schema);
  for (std::uint32_t i = 0; i < schema.FieldCount(); ++i) {
    const FieldDef& field = schema.FieldAt(i);
    const std::string value(fields[i]);
    const std::string named = std::string("Field ") + field.name + " \"" + value + "\"";
    // The telephone number is judged by its characters alone and skips the UTF-8 test. An empty
    // number gives no reason.
    if (phones != nullptr && phones->PhoneField() == i) {
      bool separator = false;
      bool other = false;
      for (char c : value) {
        if (c >= '0' && c <= '9') continue;
        (std::strchr(" -()/.", c) != nullptr ? separator : other) = true;
      }
      // Separators take precedence, which keeps it to one reason per field: "+31 30" is reported
      // for its blank, not for its plus sign.
      if (separator) {
        reasons.push_back(named + " holds a blank, \"-\", \"(\", \")\", \"/\" or \".\"; -t drops "
                          "them, so no search by number finds it");
      } else if (other) {
        reasons.push_back(named + " holds characters other than digits");
      }
    } else if (field.numeric == 0 && LooksLikeUtf8(value.data(), value.size())) {
      reasons.push_back(named + " looks like UTF-8; the directory's texts are ISO-8859-1 "
                        "(zbtool build --encoding utf-8 converts them)");
    }
  }
  return reasons;
}

bool TryCheckFieldValues(const Table& schema, const std::string_view* fields, ValueRules rules,
                         const char* label, std::string* problem) {
  // The checker's second absorbing place; see RecordSplitter::TrySplit.
  try {
    CheckFieldValues(schema, fields, rules, label);
    return true;
  } catch (const FatalError& error) {
    problem->assign(error.Text());
    return false;
  }
}

bool CanonicalNumber(std::string_view text, std::string* canonical) {
  // Cleared first, so *canonical is empty whenever the result is false, and also for the number 0.
  canonical->clear();
  if (text.empty()) return true;
  std::size_t digits = text[0] == '+' || text[0] == '-' ? 1 : 0;
  // A sign alone has no digit and is refused.
  if (digits == text.size()) return false;
  for (std::size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  // Only a sign and digits remain, which ReadDecimal reads whole; its 64-bit
  // saturation lies outside the 32-bit range as well.
  std::int64_t value = 0;
  ReadDecimalText(text, &value);
  // Clamping changes exactly the values outside 32 bits: 2147483648 becomes 2147483647, differs,
  // and is refused.
  if (value != ClampTo32(value)) return false;
  // "0", "000" and "-0" leave the empty text, the canonical zero, while "+007" becomes "7".
  if (value != 0) *canonical = std::to_string(value);
  return true;
}

bool IsCanonicalNumber(std::string_view text) {
  std::string canonical;
  // "0" fails here, because its canonical form is the empty text; "-5" passes.
  return CanonicalNumber(text, &canonical) && canonical == text;
}

std::int32_t NumberValue(std::string_view text, bool* whole) {
  std::int64_t value = 0;
  std::size_t used = ReadDecimalText(text, &value);
  if (whole != nullptr) *whole = used == text.size();
  // The value is returned even when the number did not take the whole text, so a caller that cares
  // must pass whole and test it.
  return ClampTo32(value);
}

void AppendNumberSortKey(std::int32_t value, std::string* key) {
  // Flipping the sign bit moves the negative values below the others: -1 becomes 7FFFFFFF, 0
  // becomes 80000000 and 1 becomes 80000001.
  std::uint32_t biased = static_cast<std::uint32_t>(value) ^ 0x80000000u;
  // The highest byte goes first, so that a comparison byte by byte meets the most significant
  // difference first.
  for (int shift = 24; shift >= 0; shift -= 8) {
    key->push_back(static_cast<char>((biased >> shift) & 0xFF));
  }
}

void RecordSortKey(DirectoryTable table, const std::string_view* fields, std::string* key) {
  key->clear();
  // The town leads although its field does not come first in the record: street 3 of town 10 sorts
  // before street 1 of town 20.
  if (table == DirectoryTable::kStreet) {
    AppendNumberSortKey(NumberValue(fields[street_field::kTownId]), key);
    AppendNumberSortKey(NumberValue(fields[street_field::kStreetId]), key);
    return;
  }
  std::uint32_t count = 0;
  const std::uint32_t* sortFields = nullptr;
  SchemaOf(table).SortOrder(&count, &sortFields);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each value takes exactly 4 bytes, so the joined keys need no separator to compare field by
    // field.
    AppendNumberSortKey(NumberValue(fields[sortFields[i]]), key);
  }
}

void IndexKey(const IndexDef& index, const std::string_view* fields, std::string* key) {
  key->clear();
  for (std::int32_t j = 0; j < index.fieldCount; ++j) {
    if (j > 0) key->push_back('|');
    // The texts are used as they stand, so they must be canonical for equal numbers to give equal
    // keys. Street 1 in town 20 gives "1|20" in strnum.
    key->append(fields[index.fields[j]]);
  }
  if (index.kind == IndexKind::kFoldedSearch) {
    // Going through unsigned char keeps a byte such as 0xFC from becoming negative where char is
    // signed.
    for (char& c : *key) c = static_cast<char>(FoldLatin1(static_cast<unsigned char>(c)));
  }
}
