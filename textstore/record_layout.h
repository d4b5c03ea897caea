#ifndef ZOEKBAAK_TEXTSTORE_RECORD_LAYOUT_H_
#define ZOEKBAAK_TEXTSTORE_RECORD_LAYOUT_H_

#include <cstdint>

// The two constants of the table-file format: fields are separated by TAB,
// every record ends with CR LF (a bare LF does not end a record).
constexpr char FieldSeparator = '\t';
inline const char* RecordTerminator() { return "\r\n"; }

// What the text storage needs to know of one field of a table.
struct FieldLayout {
  const char* name;         // the column name, as in the header line
  std::uint32_t maxLength;  // bytes, without the terminating zero
  bool numeric;             // compared by value in the sorted search
};

// A table's record as the text storage sees it: its fields in order and the
// buffers that hold the current record. Owned by the table; the text storage
// only writes into fieldText.
struct RecordLayout {
  std::uint32_t fieldCount = 0;
  const FieldLayout* fields = nullptr;
  char** fieldText = nullptr;  // fieldCount buffers of fields[i].maxLength + 1 bytes
};

#endif  // ZOEKBAAK_TEXTSTORE_RECORD_LAYOUT_H_
