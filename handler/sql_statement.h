#ifndef ZOEKBAAK_HANDLER_SQL_STATEMENT_H_
#define ZOEKBAAK_HANDLER_SQL_STATEMENT_H_

#include <cstddef>
#include <cstdint>

// What a condition asks of its column (the table layer's filter kinds).
enum class ConditionKind : std::int32_t {
  kEquals,        // equals the value; an empty value is a test for NULL
  kPrefix,        // begins with the value (REQUIRES: not empty)
  kFoldedPrefix,  // begins with the value, letters without regard to case (not empty)
  kRange,         // from the value on, up to every text that begins with the upper value
  kOneOf,         // one of the value's bytes
  kFoldedContains,  // holds the value, letters without regard to case (not empty)
  kNone,          // a test the database cannot make: not written; the caller tests
};

// What one SELECT is written from: a table's name, its columns in field
// order, its conditions in filter order and its sort columns. The table layer
// supplies it; this layer knows nothing of tables.
class SelectSource {
 public:
  virtual const char* TableName() const = 0;
  virtual std::uint32_t ColumnCount() const = 0;  // at least 1
  virtual const char* ColumnName(std::uint32_t column) const = 0;
  virtual std::uint32_t ConditionCount() const = 0;
  // Condition i: ColumnName(ConditionColumn(i)) equals ConditionValue(i); an
  // empty value is a test for NULL.
  virtual std::uint32_t ConditionColumn(std::uint32_t condition) const = 0;
  virtual const char* ConditionValue(std::uint32_t condition) const = 0;
  // The kind of condition i; equality unless a source says otherwise.
  virtual ConditionKind KindOfCondition(std::uint32_t) const { return ConditionKind::kEquals; }
  // The upper value of a kRange condition.
  virtual const char* ConditionUpper(std::uint32_t) const { return ""; }
  // Numeric columns take their value unquoted.
  virtual bool ColumnIsNumeric(std::uint32_t column) const = 0;
  virtual std::uint32_t SortCount() const = 0;
  virtual std::uint32_t SortColumn(std::uint32_t position) const = 0;
  // A column, not among the selected ones, that orders the rows equal on the
  // sort columns; nullptr for none.
  virtual const char* FileOrderColumn() const { return nullptr; }

 protected:
  ~SelectSource() = default;
};

// The exact length of the statement for source, terminator not counted.
std::size_t SelectStatementLength(const SelectSource& source);

// The SELECT statement for a source, built in one CheckedAlloc block of its
// exact length plus the terminator and freed by the destructor, so a fatal
// error anywhere after building frees it on the way out.
//
// The text is "SELECT " + the columns joined by "," + " FROM " + the table;
// then, with conditions, " WHERE " + the conditions joined by " AND ", each
// "Column IS NULL" for an empty value, "Column=value" for a numeric column,
// and "Column='value'" with every "'" doubled otherwise; then, with sort
// columns, " ORDER BY " + the sort columns joined by ",". Values are copied as
// bytes; quote doubling keeps each text value one literal whatever it holds.
// Each sort column is followed by " NULLS FIRST" (databases differ in where
// NULL sorts by default), and, with sort columns, "," + the file-order column
// ends the list when the source names one.
//
// The other kinds: a prefix is "Column LIKE 'value%' ESCAPE '!'", with "!"
// before every "%", "_" and "!" of the value, so that they stay literal. A
// folded prefix is the same LIKE with "_" in place of every letter that has
// another case (HasOtherCase): LIKE folds case differently in each database,
// so the condition only narrows the rows, and the table layer's own test of
// every row decides. A range is "Column>='low' AND
// substr(Column,1,n)<='upper'" with n the upper value's length. One-of is
// "Column IN ('a','b')", one literal per byte, and "Column IN (NULL)", which
// no row passes, for the empty value. A kNone condition is left
// out, as if it were not there.
class SelectStatement {
 public:
  explicit SelectStatement(const SelectSource& source);
  SelectStatement(const SelectStatement&) = delete;
  SelectStatement& operator=(const SelectStatement&) = delete;
  ~SelectStatement();

  const char* Text() const { return text_; }
  std::size_t Length() const { return length_; }

 private:
  char* text_ = nullptr;
  std::size_t length_ = 0;
};

#endif  // ZOEKBAAK_HANDLER_SQL_STATEMENT_H_
