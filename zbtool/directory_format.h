#ifndef ZOEKBAAK_ZBTOOL_DIRECTORY_FORMAT_H_
#define ZOEKBAAK_ZBTOOL_DIRECTORY_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/schemas.h"
#include "textstore/record_layout.h"

// What the directory tool knows about the files of a directory: which tables
// there are, their schemas (shared with the reader), the canonical form of
// numeric fields, and the keys of sorting and indexing.

// The four directory tables, in the order in which the tool handles them.
enum class DirectoryTable { kTown = 0, kStreet = 1, kSubscriber = 2, kInfo = 3 };
constexpr int kDirectoryTableCount = 4;

// The schema object of a table (never opened; used for its schema only).
const Table& SchemaOf(DirectoryTable table);
// The schema of every index file.
const Table& IndexSchema();

// "subscriber.txt" and so on; "subphone.idx" for an index name.
std::string TableFileName(DirectoryTable table);
std::string IndexFileName(const char* indexName);

// The header line of a table (field names joined by TAB), without line end.
std::string HeaderLine(const Table& schema);

// The largest table or index file the tool writes or accepts. The tool reads
// every numeric field, index offsets included, as a signed 32-bit number, so
// its files stay below 2 GiB (the program itself reads larger ones).
constexpr std::uint64_t kMaxDirectoryFileSize = 0x7FFFFFFFu;

// The maximum number of fields of any schema.
constexpr std::uint32_t kMaxFields = 15;

// Splits and checks records with textstore's record parser, the one the
// program reads with: a record the splitter accepts the program accepts, and
// a fault gets the program's message. The label names the record in those
// messages (a file name, or "FILE line N").
class RecordSplitter {
 public:
  // With wideNumbers, numeric fields may be of any length (source numbers
  // such as "0005" that are checked again once in canonical form).
  explicit RecordSplitter(const Table& schema, bool wideNumbers = false);
  RecordSplitter(const RecordSplitter&) = delete;
  RecordSplitter& operator=(const RecordSplitter&) = delete;

  // Splits the record line (its CR LF included; the bytes after its first LF
  // are not looked at) into FieldCount() views into line. Raises the
  // parser's "Invalid record structure: ..." and "Field %s too long, ..."
  // messages naming label.
  void Split(std::string_view line, const char* label, std::string_view* fields) const;
  // Split() that reports a fault instead of raising it: false with the
  // message in *problem.
  bool TrySplit(std::string_view line, const char* label, std::string_view* fields,
                std::string* problem) const;

  // True when line (with its CR LF) is the table's header line.
  bool IsHeader(std::string_view line) const;
  std::uint32_t FieldCount() const { return layout_.fieldCount; }
  // The longest record line the parser accepts, CR LF included.
  std::size_t MaxRecordSize() const;

 private:
  const Table& schema_;
  FieldLayout fields_[kMaxFields];
  RecordLayout layout_;
};

// How strictly CheckFieldValues looks at a record's values.
enum class ValueRules {
  kReadable,  // what the program reads: every numeric text is a whole number
  kWritten,   // what zbtool writes and check demands: kReadable, numbers in
              // canonical form, no zero bytes, and values a listing can show
              // (an AreaCodeLen of at most the area code's 7 printed
              // characters, no negative Housenumber)
};

// The value checks on top of the record structure. REQUIRES: fields are the
// record's FieldCount() texts. Raises, naming label:
//   "Record contains a zero byte (%s)"
//   "Field %s is not a number: \"%s\" (%s)"
//   "Field %s is not a number in canonical form: \"%s\" (%s)"
//   "Field %s is %d, outside %d to %d (%s)"
void CheckFieldValues(const Table& schema, const std::string_view* fields, ValueRules rules,
                      const char* label);
// Rewrites the numeric fields of a source record in canonical form: *record
// becomes the fields joined by TAB, with CR LF. Raises "Field %s is not a
// number: ..." (as above) for a numeric text that CanonicalNumber refuses.
void CanonicalRecord(const Table& schema, const std::string_view* fields, const char* label,
                     std::string* record);
// What check reports about a record that the program reads but that a
// search or a listing would not treat as its writer meant: a text field
// that looks like UTF-8 (the directory's texts are ISO-8859-1), and a
// telephone number holding anything but digits (-t drops blanks, "-", "(",
// ")", "/" and ".", so it cannot find such a number). One reason per field,
// naming the field and its value. REQUIRES: fields are the record's
// FieldCount() texts.
std::vector<std::string> DoubtfulValues(const Table& schema, const std::string_view* fields);

// CheckFieldValues() that reports a fault instead of raising it.
bool TryCheckFieldValues(const Table& schema, const std::string_view* fields, ValueRules rules,
                         const char* label, std::string* problem);

// Numeric field texts. The canonical form is how a filter writes a number:
// decimal digits, a leading "-" for negatives, no leading zeros, no "+", no
// blanks, and the empty text for 0.
// Accepts an optional sign and at least one digit, or the empty text; writes
// the canonical form to *canonical. False when text is not such a number or
// is outside the signed 32-bit range.
bool CanonicalNumber(std::string_view text, std::string* canonical);
bool IsCanonicalNumber(std::string_view text);
// The number the program reads from a numeric field: ReadDecimal's value,
// clamped to 32 bits. *whole (when given) tells whether the number took the
// whole text, the program's test of a numeric field (the empty text is 0).
std::int32_t NumberValue(std::string_view text, bool* whole = nullptr);

// Appends 4 bytes that sort, as unsigned bytes, in the order of the values.
void AppendNumberSortKey(std::int32_t value, std::string* key);

// The sort key of a record of a table with a sort order: its sort fields'
// values in AppendNumberSortKey form (every sort field of the directory is
// numeric). Street, which has no sort order, sorts by TownId, StreetId.
// REQUIRES: fields holds the record's canonical field texts.
void RecordSortKey(DirectoryTable table, const std::string_view* fields, std::string* key);

// The key of index index for a record: the texts of the index's fields in the
// order of its definition, joined by "|"; for a kFoldedSearch index with its
// letters folded (FoldLatin1).
void IndexKey(const IndexDef& index, const std::string_view* fields, std::string* key);

#endif  // ZOEKBAAK_ZBTOOL_DIRECTORY_FORMAT_H_
