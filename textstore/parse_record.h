#ifndef ZOEKBAAK_TEXTSTORE_PARSE_RECORD_H_
#define ZOEKBAAK_TEXTSTORE_PARSE_RECORD_H_

#include <cstddef>
#include <cstdint>

#include "textstore/record_layout.h"

// Splits the record that begins at text into layout.fieldText and returns its
// length in bytes, CR LF included. Only looks at bytes in [text, limit); the
// record ends at its first LF, and whatever follows it is not examined. A byte
// 0 is an ordinary byte here (a field holding one reads as cut short).
//
// Raises, naming fileName:
//   "Invalid record structure: not enough fields (%s)"      too few TABs
//   "Invalid record structure: not correctly terminated (%s)" no CR LF after the last field
//   "Invalid record structure: too many fields (%s)"        a TAB in the last field
//   "Field %s too long, found %d max length %u (%s)"        a field over its maxLength
// Fields before the failing one have been overwritten by then.
std::size_t ParseRecord(const RecordLayout& layout, const char* text, const char* limit,
                        const char* fileName);

// The length of the table's header line: the field names joined by TAB, CR LF.
std::size_t HeaderLineLength(const RecordLayout& layout);

// Writes the header line and a zero byte into destination.
// REQUIRES: destination holds HeaderLineLength(layout) + 1 bytes.
void WriteHeaderLine(const RecordLayout& layout, char* destination);

// True when [text, text + length) is exactly the table's header line.
bool IsHeaderLine(const RecordLayout& layout, const char* text, std::size_t length);

// Compares value with the text of field in the current record: -1, 0 or 1,
// negative when value sorts first. A numeric field compares by the numbers
// that ReadDecimal finds at the start of both texts (so 7, 07 and 7x are
// equal, and the empty text is 0); a text field by unsigned bytes, a prefix
// sorting first.
int CompareKey(const RecordLayout& layout, const char* value, std::uint32_t field);

#endif  // ZOEKBAAK_TEXTSTORE_PARSE_RECORD_H_
