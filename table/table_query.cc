/*
 * Starts a read on the handler path: a table's schema, filters and sort order become one SELECT,
 * which runs on a new cursor whose columns are then bound to the table's field buffers. A small
 * adapter answers the statement builder's questions straight from the table and copies nothing.
 * Column i of the statement is field i of the table throughout, and the binding relies on that.
 * The conditions only narrow what the handler sends; the filter test of Next() still decides on
 * each row.
 */
#include "base/fail.h"
#include "handler/io_handler.h"
#include "handler/sql_statement.h"
#include "table/table.h"

namespace {

// A table's schema, filters and sort order as the statement builder sees them.
class TableSelectSource : public SelectSource {
 public:
  // Holds the table and its filter array without owning them, so both must stay as they are while
  // a statement is being built.
  TableSelectSource(const Table& table, const Filter* filters, std::uint32_t filterCount)
      : table_(table), filters_(filters), filterCount_(filterCount) {
    table.SortOrder(&sortCount_, &sortFields_);
  }

  const char* TableName() const override { return table_.TableName(); }
  std::uint32_t ColumnCount() const override { return table_.FieldCount(); }
  const char* ColumnName(std::uint32_t column) const override {
    return table_.FieldAt(column).name;
  }
  std::uint32_t ConditionCount() const override { return filterCount_; }
  std::uint32_t ConditionColumn(std::uint32_t condition) const override {
    return static_cast<std::uint32_t>(filters_[condition].field);
  }
  const char* ConditionValue(std::uint32_t condition) const override {
    return filters_[condition].value;
  }
  ConditionKind KindOfCondition(std::uint32_t condition) const override {
    switch (filters_[condition].kind) {
      case FilterKind::kEquals: return ConditionKind::kEquals;
      case FilterKind::kPrefix: return ConditionKind::kPrefix;
      case FilterKind::kFoldedPrefix: return ConditionKind::kFoldedPrefix;
      case FilterKind::kRange: return ConditionKind::kRange;
      case FilterKind::kOneOf: return ConditionKind::kOneOf;
      // The sound key is not computed in SQL: every row goes to the test of Next().
      case FilterKind::kPhonetic: return ConditionKind::kNone;
      case FilterKind::kFoldedContains: return ConditionKind::kFoldedContains;
    }
    // A kind without a case above ends up here and is sent as an equality.
    return ConditionKind::kEquals;
  }
  // Only a range has an upper text; the others give "" instead of a null pointer.
  const char* ConditionUpper(std::uint32_t condition) const override {
    return filters_[condition].upper != nullptr ? filters_[condition].upper : "";
  }
  bool ColumnIsNumeric(std::uint32_t column) const override {
    return table_.FieldAt(column).numeric != 0;
  }
  std::uint32_t SortCount() const override { return sortCount_; }
  std::uint32_t SortColumn(std::uint32_t position) const override {
    return sortFields_[position];
  }
  const char* FileOrderColumn() const override { return Table::kRecordNumberColumn; }

 private:
  const Table& table_;
  const Filter* filters_;
  std::uint32_t filterCount_;
  std::uint32_t sortCount_ = 0;
  const std::uint32_t* sortFields_ = nullptr;
};

}  // namespace

// The statement is complete before a cursor is asked for, so a failed allocation there leaves no
// cursor behind.
void Table::RunQuery() {
  TableSelectSource source(*this, filters_, filterCount_);
  SelectStatement statement(source);  // freed on every way out of here

  // Stored at once, so that ResetCursor and Close release it whatever follows.
  cursor_ = handler_->CreateCursor();
  if (cursor_ == nullptr) {
    Fail(false, "Unable to query %s: the handler gave no cursor", TableName());
  }
  cursor_->Execute(statement.Text());
  for (std::uint32_t i = 0; i < fieldCount_; ++i) {
    // maxLength leaves out the zero byte, so the handler is told the longest text and not the
    // buffer's size.
    cursor_->BindColumn(static_cast<std::int32_t>(i), fieldText_[i], FieldAt(i).maxLength,
                        &nullFlags_[i]);
  }
  cursor_->EndBind();
}
