/*
 * Splits a record's phone text at its stored area-code length and derives a one-letter kind from
 * the remarks, writing each result to the caller's buffer.
 */
#include <cstring>

#include "table/schemas.h"

char* PhoneTable::AreaCode(char* destination) const {
  std::int32_t n = GetNumber(AreaCodeLengthField());
  const char* phone = FieldText(PhoneField());
  std::size_t length = std::strlen(phone);
  // A negative length must become 0 before the cast, which would make it huge.
  std::size_t take = n <= 0 ? 0 : static_cast<std::size_t>(n);
  if (take > length) take = length;
  std::memcpy(destination, phone, take);
  destination[take] = '\0';
  return destination;
}

char* PhoneTable::LocalNumber(char* destination) const {
  std::int32_t n = GetNumber(AreaCodeLengthField());
  const char* phone = FieldText(PhoneField());
  std::size_t length = std::strlen(phone);
  std::size_t skip = n <= 0 ? 0 : static_cast<std::size_t>(n);
  if (skip > length) skip = length;  // nothing is read past the phone text
  // The + 1 takes the terminator along: "0101111" with length 3 copies five bytes, "1111" and its
  // null.
  std::memcpy(destination, phone + skip, length - skip + 1);
  return destination;
}

char* InfoTable::InfoKind(char* destination) const {
  const char* remarks = FieldText(info_field::kRemarks);
  const char* kind = "t";
  // Case counts: "Fax" gives "t".
  if (std::strncmp(remarks, "fax", 3) == 0) {
    kind = "f";
  } else if (std::strncmp(remarks, "mobiele telefoon", 16) == 0) {
    kind = "m";
  }
  std::memcpy(destination, kind, 2);
  return destination;
}
