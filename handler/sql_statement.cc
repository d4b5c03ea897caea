#include "handler/sql_statement.h"

#include <cstdio>
#include <cstring>

#include "base/fail.h"
#include "base/latin1_case.h"

namespace {

constexpr char kQuote = '\'';
constexpr char kLikeEscape = '!';

// Appends bytes at a write position that the exact sizing has made room for;
// without a buffer it only counts them, so that one function gives both the
// length and the text.
class StatementWriter {
 public:
  explicit StatementWriter(char* start) : start_(start) {}

  void Put(const char* text) { Put(text, std::strlen(text)); }
  void Put(const char* text, std::size_t length) {
    if (start_ != nullptr) std::memcpy(start_ + length_, text, length);
    length_ += length;
  }
  void Put(char c) {
    if (start_ != nullptr) start_[length_] = c;
    ++length_;
  }
  // The value between quotes, every quote inside it written twice.
  void PutQuoted(const char* value) {
    Put(kQuote);
    for (const char* p = value; *p != '\0'; ++p) PutLiteralByte(*p);
    Put(kQuote);
  }
  // One byte inside a quoted literal.
  void PutLiteralByte(char c) {
    if (c == kQuote) Put(kQuote);
    Put(c);
  }
  // A LIKE pattern for "begins with value" (or, anywhere, "holds value");
  // with fold, every letter that has another case matches any one character.
  // The pattern ends before the first byte from 0xC0 on: a database that
  // reads the stored bytes as UTF-8 (SQLite) takes such a byte and the bytes
  // 0x80-0xBF after it as one character, in the pattern and in the text
  // alike, so a pattern going on past it could miss rows. What the pattern
  // lets through is tested on each row anyway.
  void PutLikePattern(const char* value, bool fold, bool anywhere) {
    Put(kQuote);
    if (anywhere) Put('%');
    for (const char* p = value; *p != '\0'; ++p) {
      if (static_cast<unsigned char>(*p) >= 0xC0) break;
      if (fold && HasOtherCase(static_cast<unsigned char>(*p))) {
        Put('_');
        continue;
      }
      if (*p == '%' || *p == '_' || *p == kLikeEscape) Put(kLikeEscape);
      PutLiteralByte(*p);
    }
    Put("%' ESCAPE '");
    Put(kLikeEscape);
    Put(kQuote);
  }
  std::size_t Length() const { return length_; }

 private:
  char* start_;
  std::size_t length_ = 0;
};

void PutCondition(const SelectSource& source, std::uint32_t i, StatementWriter& out) {
  std::uint32_t column = source.ConditionColumn(i);
  const char* name = source.ColumnName(column);
  const char* value = source.ConditionValue(i);
  out.Put(name);
  switch (source.KindOfCondition(i)) {
    case ConditionKind::kEquals:
      if (*value == '\0') {
        out.Put(" IS NULL");
      } else {
        out.Put('=');
        if (source.ColumnIsNumeric(column)) {
          out.Put(value);
        } else {
          out.PutQuoted(value);
        }
      }
      return;
    case ConditionKind::kPrefix:
    case ConditionKind::kFoldedPrefix:
    case ConditionKind::kFoldedContains: {
      const ConditionKind kind = source.KindOfCondition(i);
      out.Put(" LIKE ");
      out.PutLikePattern(value, kind != ConditionKind::kPrefix,
                         kind == ConditionKind::kFoldedContains);
      return;
    }
    case ConditionKind::kRange: {
      const char* upper = source.ConditionUpper(i);
      out.Put(">=");
      out.PutQuoted(value);
      out.Put(" AND substr(");
      out.Put(name);
      char length[40];
      std::snprintf(length, sizeof length, ",1,%zu)<=", std::strlen(upper));
      out.Put(length);
      out.PutQuoted(upper);
      return;
    }
    case ConditionKind::kOneOf:
      // The empty set: NULL is no value, so no row passes, in either database.
      if (*value == '\0') {
        out.Put(" IN (NULL)");
        return;
      }
      out.Put(" IN (");
      for (const char* p = value; *p != '\0'; ++p) {
        if (p != value) out.Put(',');
        out.Put(kQuote);
        out.PutLiteralByte(*p);
        out.Put(kQuote);
      }
      out.Put(')');
      return;
    case ConditionKind::kNone:
      return;
  }
}

void PutStatement(const SelectSource& source, StatementWriter& out) {
  out.Put("SELECT ");
  for (std::uint32_t i = 0; i < source.ColumnCount(); ++i) {
    if (i > 0) out.Put(',');
    out.Put(source.ColumnName(i));
  }
  out.Put(" FROM ");
  out.Put(source.TableName());

  bool first = true;
  for (std::uint32_t i = 0; i < source.ConditionCount(); ++i) {
    if (source.KindOfCondition(i) == ConditionKind::kNone) continue;
    out.Put(first ? " WHERE " : " AND ");
    first = false;
    PutCondition(source, i, out);
  }

  for (std::uint32_t i = 0; i < source.SortCount(); ++i) {
    out.Put(i == 0 ? " ORDER BY " : ",");
    out.Put(source.ColumnName(source.SortColumn(i)));
    out.Put(" NULLS FIRST");
  }
  const char* fileOrder = source.FileOrderColumn();
  if (source.SortCount() > 0 && fileOrder != nullptr) {
    out.Put(',');
    out.Put(fileOrder);
  }
}

}  // namespace

std::size_t SelectStatementLength(const SelectSource& source) {
  StatementWriter counter(nullptr);
  PutStatement(source, counter);
  return counter.Length();
}

SelectStatement::SelectStatement(const SelectSource& source) {
  length_ = SelectStatementLength(source);
  text_ = static_cast<char*>(CheckedAlloc(length_ + 1));
  StatementWriter out(text_);
  PutStatement(source, out);
  text_[length_] = '\0';
}

SelectStatement::~SelectStatement() { FreeBlock(text_); }
