#include "handler/postgres/statement_parameters.h"

#include <cstdint>

namespace {

// The server's oid of int4; libpq's headers do not name the built-in types.
constexpr Oid kInt4Oid = 23;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What may stand outside the values: identifiers, the separators and "=".
bool IsStatementByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_' ||
         c == ',' || c == ' ' || c == '=';
}

// A value ends the statement or is followed by a blank.
bool EndsValue(char c) { return c == '\0' || c == ' '; }

}  // namespace

bool StatementParameters::Parse(const char* statement) {
  shape_.clear();
  values_.clear();
  starts_.clear();
  pointers_.clear();
  types_.clear();
  for (const char* p = statement; *p != '\0';) {
    char c = *p;
    if (!IsStatementByte(c)) return false;
    shape_ += c;
    ++p;
    if (c == '=') {
      p = ParseValue(p);
      if (p == nullptr) return false;
    }
  }
  // values_ no longer grows: its bytes stay where they are.
  for (std::size_t start : starts_) pointers_.push_back(values_.data() + start);
  return true;
}

const char* StatementParameters::ParseValue(const char* p) {
  starts_.push_back(values_.size());
  if (*p == '\'') {
    for (++p;; ++p) {
      if (*p == '\0') return nullptr;
      if (*p == '\'') {
        if (p[1] != '\'') break;
        ++p;  // a doubled quote stands for one
      }
      values_ += *p;
    }
    ++p;  // the closing quote
    if (!EndsValue(*p)) return nullptr;
    AddPlaceholder(0);
    return p;
  }
  const char* start = p;
  bool negative = *p == '-';
  if (negative) ++p;
  if (!IsDigit(*p)) return nullptr;
  // int4 holds -2147483648 to 2147483647; a larger literal is another type.
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  std::uint64_t value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    if (value > limit) return nullptr;
  }
  if (!EndsValue(*p)) return nullptr;
  values_.append(start, static_cast<std::size_t>(p - start));
  AddPlaceholder(kInt4Oid);
  return p;
}

void StatementParameters::AddPlaceholder(Oid type) {
  values_ += '\0';
  types_.push_back(type);
  shape_ += '$';
  shape_ += std::to_string(types_.size());
}
