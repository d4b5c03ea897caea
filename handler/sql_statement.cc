#include "handler/sql_statement.h"

#include <cstring>

#include "base/fail.h"

namespace {

constexpr char kSelect[] = "SELECT ";
constexpr char kComma[] = ",";
constexpr char kFrom[] = " FROM ";
constexpr char kWhere[] = " WHERE ";
constexpr char kAnd[] = " AND ";
constexpr char kEquals[] = "=";
constexpr char kQuote = '\'';
constexpr char kIsNull[] = " IS NULL";
constexpr char kOrderBy[] = " ORDER BY ";

template <std::size_t N>
constexpr std::size_t TextLength(const char (&)[N]) {
  return N - 1;
}

std::size_t CountQuotes(const char* value) {
  std::size_t quotes = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p == kQuote) ++quotes;
  }
  return quotes;
}

// Appends bytes at a write position that the exact sizing has made room for.
class StatementWriter {
 public:
  explicit StatementWriter(char* start) : end_(start) {}

  void Put(const char* text) { Put(text, std::strlen(text)); }
  void Put(const char* text, std::size_t length) {
    std::memcpy(end_, text, length);
    end_ += length;
  }
  void Put(char c) { *end_++ = c; }
  // The value between quotes, every quote inside it written twice.
  void PutQuoted(const char* value) {
    Put(kQuote);
    for (const char* p = value; *p != '\0'; ++p) {
      if (*p == kQuote) Put(kQuote);
      Put(*p);
    }
    Put(kQuote);
  }
  char* End() const { return end_; }

 private:
  char* end_;
};

}  // namespace

std::size_t SelectStatementLength(const SelectSource& source) {
  std::uint32_t columns = source.ColumnCount();
  std::size_t length = TextLength(kSelect);
  for (std::uint32_t i = 0; i < columns; ++i) length += std::strlen(source.ColumnName(i));
  length += (columns - 1) * TextLength(kComma);
  length += TextLength(kFrom) + std::strlen(source.TableName());

  std::uint32_t conditions = source.ConditionCount();
  if (conditions > 0) {
    length += TextLength(kWhere) + (conditions - 1) * TextLength(kAnd);
    for (std::uint32_t i = 0; i < conditions; ++i) {
      std::uint32_t column = source.ConditionColumn(i);
      const char* value = source.ConditionValue(i);
      length += std::strlen(source.ColumnName(column));
      if (*value == '\0') {
        length += TextLength(kIsNull);
      } else {
        length += TextLength(kEquals) + std::strlen(value);
        if (!source.ColumnIsNumeric(column)) length += 2 + CountQuotes(value);
      }
    }
  }

  std::uint32_t sortColumns = source.SortCount();
  if (sortColumns > 0) {
    length += TextLength(kOrderBy) + (sortColumns - 1) * TextLength(kComma);
    for (std::uint32_t i = 0; i < sortColumns; ++i) {
      length += std::strlen(source.ColumnName(source.SortColumn(i)));
    }
  }
  return length;
}

SelectStatement::SelectStatement(const SelectSource& source) {
  length_ = SelectStatementLength(source);
  text_ = static_cast<char*>(CheckedAlloc(length_ + 1));
  StatementWriter out(text_);

  out.Put(kSelect);
  for (std::uint32_t i = 0; i < source.ColumnCount(); ++i) {
    if (i > 0) out.Put(kComma);
    out.Put(source.ColumnName(i));
  }
  out.Put(kFrom);
  out.Put(source.TableName());

  for (std::uint32_t i = 0; i < source.ConditionCount(); ++i) {
    out.Put(i == 0 ? kWhere : kAnd);
    std::uint32_t column = source.ConditionColumn(i);
    const char* value = source.ConditionValue(i);
    out.Put(source.ColumnName(column));
    if (*value == '\0') {
      out.Put(kIsNull);
    } else {
      out.Put(kEquals);
      if (source.ColumnIsNumeric(column)) {
        out.Put(value);
      } else {
        out.PutQuoted(value);
      }
    }
  }

  for (std::uint32_t i = 0; i < source.SortCount(); ++i) {
    out.Put(i == 0 ? kOrderBy : kComma);
    out.Put(source.ColumnName(source.SortColumn(i)));
  }
  *out.End() = '\0';
}

SelectStatement::~SelectStatement() { FreeBlock(text_); }
