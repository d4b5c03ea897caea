#ifndef ZOEKBAAK_ZBTOOL_DIRECTORY_FORMAT_H_
#define ZOEKBAAK_ZBTOOL_DIRECTORY_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "table/schemas.h"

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

// Splits a record (without line end) at every TAB into at most maxFields
// views. Returns the number of fields found, which may exceed maxFields (the
// surplus is not stored).
std::uint32_t SplitFields(std::string_view record, std::string_view* fields,
                          std::uint32_t maxFields);

// Numeric field texts. The canonical form is how a filter writes a number:
// decimal digits, a leading "-" for negatives, no leading zeros, no "+", no
// blanks, and the empty text for 0.
// Accepts an optional sign and at least one digit, or the empty text; writes
// the canonical form to *canonical. False when text is not such a number or
// is outside the signed 32-bit range.
bool CanonicalNumber(std::string_view text, std::string* canonical);
bool IsCanonicalNumber(std::string_view text);
// The value of a canonical text. REQUIRES: IsCanonicalNumber(text).
std::int32_t NumberValue(std::string_view text);

// Appends 4 bytes that sort, as unsigned bytes, in the order of the values.
void AppendNumberSortKey(std::int32_t value, std::string* key);

// The sort key of a record of a table with a sort order: its sort fields'
// values in AppendNumberSortKey form (every sort field of the directory is
// numeric). Street, which has no sort order, sorts by TownId, StreetId.
// REQUIRES: fields holds the record's canonical field texts.
void RecordSortKey(DirectoryTable table, const std::string_view* fields, std::string* key);

// The key of index index for a record: the texts of the index's fields in the
// order of its definition, joined by "|".
void IndexKey(const IndexDef& index, const std::string_view* fields, std::string* key);

#endif  // ZOEKBAAK_ZBTOOL_DIRECTORY_FORMAT_H_
