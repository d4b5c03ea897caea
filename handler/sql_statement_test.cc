/*
 * Checks the text of the SELECT statement byte for byte, and with it the length and the memory
 * used to build it. ListSource turns a case's plain lists into the SelectSource that the builder
 * reads, so no real table is needed. One list of cases feeds two tests: the first compares text
 * and length, the second makes the allocation fail and reads the requested size from the error
 * message. A last test arms the failure for the second allocation, to show that one is enough.
 */
#include "handler/sql_statement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/fail.h"

namespace {

struct Column {
  const char* name;
  bool numeric;
};

// The defaults let a case write just {column, value} for an equality; a range adds its kind and
// the upper value. The column is an index into the case's column list.
struct Condition {
  std::uint32_t column;
  const char* value;
  ConditionKind kind = ConditionKind::kEquals;
  const char* upper = "";
};

// A source given as plain lists.
class ListSource : public SelectSource {
 public:
  // Takes the lists by value and moves them in, so a source keeps its own copy of a shared list
  // such as kPeople. The strings inside are only pointed to and must outlive the source; the cases
  // use literals.
  ListSource(const char* table, std::vector<Column> columns, std::vector<Condition> conditions,
             std::vector<std::uint32_t> sort, const char* fileOrder = nullptr)
      : table_(table),
        columns_(std::move(columns)),
        conditions_(std::move(conditions)),
        sort_(std::move(sort)),
        fileOrder_(fileOrder) {}

  const char* TableName() const override { return table_; }
  std::uint32_t ColumnCount() const override { return Count(columns_); }
  // The index is not checked, so the conditions and sort columns of a case must stay below the
  // length of its column list: 0 to 2 for kPeople.
  const char* ColumnName(std::uint32_t column) const override { return columns_[column].name; }
  std::uint32_t ConditionCount() const override { return Count(conditions_); }
  std::uint32_t ConditionColumn(std::uint32_t i) const override { return conditions_[i].column; }
  const char* ConditionValue(std::uint32_t i) const override { return conditions_[i].value; }
  // Hides the base class's answer of equality, so here the default kind comes from Condition.
  ConditionKind KindOfCondition(std::uint32_t i) const override { return conditions_[i].kind; }
  const char* ConditionUpper(std::uint32_t i) const override { return conditions_[i].upper; }
  bool ColumnIsNumeric(std::uint32_t column) const override { return columns_[column].numeric; }
  std::uint32_t SortCount() const override { return Count(sort_); }
  std::uint32_t SortColumn(std::uint32_t i) const override { return sort_[i]; }
  const char* FileOrderColumn() const override { return fileOrder_; }

 private:
  template <typename T>
  static std::uint32_t Count(const std::vector<T>& list) {
    return static_cast<std::uint32_t>(list.size());
  }
  const char* table_;
  std::vector<Column> columns_;
  std::vector<Condition> conditions_;
  std::vector<std::uint32_t> sort_;
  const char* fileOrder_;
};

// Stands before kStatementCases because that array copies it during start-up, and objects of one
// source file are initialized in the order of their definitions. The cases refer to these columns
// by position: 0 is the numeric one, 1 and 2 are text.
const std::vector<Column> kPeople = {{"Id", true}, {"Name", false}, {"Town", false}};

struct StatementCase {
  const char* label;
  std::vector<Column> columns;
  std::vector<Condition> conditions;
  std::vector<std::uint32_t> sort;
  const char* expected;
  // Last and with a default, so that cases without a file-order column can leave it out.
  const char* fileOrder = nullptr;  // the source's file-order column
};

// Some expected texts, worked out: a value of two quotes doubles to four and gets two around it,
// six in all. In the folded prefix, d and M become "_", the quote is doubled, "%" gets its "!",
// and 0xB5 stays because it has no other case. The range cuts Town to 4 characters, the length of
// "1018", so "1018AB" still passes. In a new case, mind that a hex escape swallows every hex digit
// after it: "\xfc" may be followed by "l" but not directly by "e".
const StatementCase kStatementCases[] = {
    {"one column, nothing else", {{"Key", false}}, {}, {}, "SELECT Key FROM people"},
    {"columns only", kPeople, {}, {}, "SELECT Id,Name,Town FROM people"},
    {"numeric value unquoted", kPeople, {{0, "42"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Id=42"},
    {"negative number", kPeople, {{0, "-7"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Id=-7"},
    {"text value quoted", kPeople, {{1, "Jansen"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name='Jansen'"},
    {"empty text is a NULL test", kPeople, {{1, ""}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name IS NULL"},
    {"empty number is a NULL test", kPeople, {{0, ""}}, {},
     "SELECT Id,Name,Town FROM people WHERE Id IS NULL"},
    {"quote doubled", kPeople, {{1, "O'Brien"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name='O''Brien'"},
    {"value of quotes only", kPeople, {{1, "''"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name=''''''"},
    {"quote at both ends", kPeople, {{1, "'x'"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name='''x'''"},
    {"conditions in list order", kPeople, {{2, "Ede"}, {0, "3"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Town='Ede' AND Id=3"},
    {"three conditions", kPeople, {{1, "A"}, {2, ""}, {0, "1"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name='A' AND Town IS NULL AND Id=1"},
    {"one sort column", kPeople, {}, {0}, "SELECT Id,Name,Town FROM people ORDER BY Id NULLS FIRST"},
    {"two sort columns", kPeople, {}, {2, 0},
     "SELECT Id,Name,Town FROM people ORDER BY Town NULLS FIRST,Id NULLS FIRST"},
    {"the file-order column after the sort columns", kPeople, {{0, "3"}}, {2, 0},
     "SELECT Id,Name,Town FROM people WHERE Id=3 ORDER BY Town NULLS FIRST,Id NULLS FIRST,Seq",
     "Seq"},
    {"a file-order column alone orders nothing", kPeople, {}, {},
     "SELECT Id,Name,Town FROM people", "Seq"},
    {"everything", kPeople, {{1, "d'Ancona"}, {0, ""}}, {0, 1},
     "SELECT Id,Name,Town FROM people WHERE Name='d''Ancona' AND Id IS NULL ORDER BY Id NULLS FIRST,Name NULLS FIRST"},
    {"SQL syntax inside a value stays inside the quotes", kPeople,
     {{1, "x'; DROP TABLE people; --"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name='x''; DROP TABLE people; --'"},
    {"comment markers and Latin-1 bytes copied as they are", kPeople,
     {{1, "/*M\xfcller*/ -- \xe9"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name='/*M\xfcller*/ -- \xe9'"},
    // The conditions beside equality.
    {"prefix", kPeople, {{1, "Jan", ConditionKind::kPrefix}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name LIKE 'Jan%' ESCAPE '!'"},
    {"wildcards and the escape stay literal", kPeople,
     {{1, "5%_!x'", ConditionKind::kPrefix}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name LIKE '5!%!_!!x''%' ESCAPE '!'"},
    {"folded prefix: letters of either case match any character", kPeople,
     {{1, "d'M 1%\xb5", ConditionKind::kFoldedPrefix}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name LIKE '_''_ 1!%\xb5%' ESCAPE '!'"},
    {"a pattern ends before a byte from 0xC0 on, a letter or not", kPeople,
     {{1, "M\xfcller", ConditionKind::kFoldedPrefix}, {2, "\xdf", ConditionKind::kPrefix}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name LIKE '_%' ESCAPE '!' AND Town LIKE '%' ESCAPE '!'"},
    {"folded text anywhere", kPeople, {{1, "Arts 5%", ConditionKind::kFoldedContains}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name LIKE '%____ 5!%%' ESCAPE '!'"},
    {"range", kPeople, {{2, "1011", ConditionKind::kRange, "1018"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Town>='1011' AND substr(Town,1,4)<='1018'"},
    {"one of", kPeople, {{1, "tm'", ConditionKind::kOneOf}, {0, "1"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Name IN ('t','m','''') AND Id=1"},
    {"one of the empty set: a condition no row passes", kPeople,
     {{0, "", ConditionKind::kOneOf}, {1, "Jan"}}, {},
     "SELECT Id,Name,Town FROM people WHERE Id IN (NULL) AND Name='Jan'"},
    {"a test the database cannot make is left out, first or later", kPeople,
     {{1, "x", ConditionKind::kNone}, {0, "1"}, {2, "y", ConditionKind::kNone}}, {0},
     "SELECT Id,Name,Town FROM people WHERE Id=1 ORDER BY Id NULLS FIRST"},
    {"only such tests: no WHERE", kPeople, {{1, "x", ConditionKind::kNone}}, {},
     "SELECT Id,Name,Town FROM people"},
};

TEST(SelectStatement, WritesTheStatementByteForByte) {
  for (const StatementCase& c : kStatementCases) {
    ListSource source("people", c.columns, c.conditions, c.sort, c.fileOrder);
    SelectStatement statement(source);
    // This comparison stops at the first terminator; the length checks below cover what it cannot
    // see, a count that differs from the text.
    EXPECT_STREQ(statement.Text(), c.expected) << c.label;
    // The length worked out beforehand is the length written.
    EXPECT_EQ(SelectStatementLength(source), std::strlen(c.expected)) << c.label;
    EXPECT_EQ(statement.Length(), std::strlen(c.expected)) << c.label;
  }
}

TEST(SelectStatement, AllocatesExactlyTheLengthAndTheTerminator) {
  // The out-of-memory message names the size asked for, so a failed first
  // allocation shows the size. One byte more for every quote in a text value.
  for (const StatementCase& c : kStatementCases) {
    ListSource source("people", c.columns, c.conditions, c.sort, c.fileOrder);
    // Armed after the source is built, so the first allocation it meets belongs to the statement.
    FailAllocationAfter(1);
    try {
      SelectStatement statement(source);
      // Reached only when the constructor did not throw. The injection is switched off first, so
      // that it cannot strike while the failure is reported.
      FailAllocationAfter(0);
      ADD_FAILURE() << c.label << ": no allocation failed";
    } catch (const FatalError& e) {
      // For the first case, "SELECT Key FROM people" has 7 + 3 + 6 + 6 = 22 characters, so the
      // message must ask for 23 bytes.
      std::string expected = "Out of memory: failed to allocate " +
                             std::to_string(std::strlen(c.expected) + 1) + " bytes";
      EXPECT_EQ(e.Text(), expected) << c.label;
    }
  }
}

TEST(SelectStatement, BuildsWithOneAllocation) {
  ListSource source("people", kPeople, {{1, "O'Brien"}, {0, "5"}}, {0});
  // A second allocation would hit the injected failure.
  FailAllocationAfter(2);
  // If building took a second allocation, the fatal error would leave the test as an exception and
  // fail it.
  SelectStatement statement(source);
  FailAllocationAfter(0);
  EXPECT_STREQ(statement.Text(),
               "SELECT Id,Name,Town FROM people WHERE Name='O''Brien' AND Id=5 ORDER BY Id NULLS FIRST");
}

}  // namespace
