// Whole runs with -I and hostile search values: every statement the search
// sends is read back condition by condition. A surname or number given on the
// command line must arrive as one quoted literal holding exactly that text,
// and a numeric column must only ever be compared with a plain decimal
// number, so no search value can reach the SQL outside a literal.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "handler/recording_test_support.h"
#include "support/run_program.h"
#include "table/schemas.h"

namespace {

using handler_testing::ReadLines;

// Column name -> numeric flag, from the schemas of the four tables.
std::map<std::string, bool> ColumnKinds() {
  std::map<std::string, bool> kinds;
  SubscriberTable subscriber;
  InfoTable info;
  StreetTable street;
  TownTable town;
  const Table* const tables[] = {&subscriber, &info, &street, &town};
  for (const Table* table : tables) {
    for (std::uint32_t i = 0; i < table->FieldCount(); ++i) {
      kinds[table->FieldAt(i).name] = table->FieldAt(i).numeric != 0;
    }
  }
  return kinds;
}

struct Condition {
  std::string column;
  bool isNull = false;
  bool quoted = false;
  std::string value;  // the literal's text with doubled quotes undone
};

bool StartsWith(const std::string& text, std::size_t at, const char* prefix) {
  return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Splits the WHERE part of statement into its conditions. False when the text
// after a condition is not " AND ", " ORDER BY " or the end, that is, when a
// value escaped its place.
bool ParseConditions(const std::string& statement, std::vector<Condition>* conditions) {
  std::size_t at = statement.find(" WHERE ");
  if (at == std::string::npos) return true;
  at += 7;
  for (;;) {
    Condition c;
    std::size_t nameEnd = statement.find_first_of("= ", at);
    if (nameEnd == std::string::npos) return false;
    c.column = statement.substr(at, nameEnd - at);
    at = nameEnd;
    if (StartsWith(statement, at, " IS NULL")) {
      c.isNull = true;
      at += 8;
    } else if (statement[at] != '=') {
      return false;
    } else if (++at < statement.size() && statement[at] == '\'') {
      c.quoted = true;
      for (++at;; ++at) {
        if (at >= statement.size()) return false;
        if (statement[at] != '\'') {
          c.value += statement[at];
        } else if (at + 1 < statement.size() && statement[at + 1] == '\'') {
          c.value += '\'';
          ++at;
        } else {
          ++at;
          break;
        }
      }
    } else {
      std::size_t end = statement.size();
      for (const char* next : {" AND ", " ORDER BY "}) {
        std::size_t found = statement.find(next, at);
        if (found < end) end = found;
      }
      c.value = statement.substr(at, end - at);
      at = end;
    }
    conditions->push_back(c);
    if (at == statement.size() || StartsWith(statement, at, " ORDER BY ")) return true;
    if (!StartsWith(statement, at, " AND ")) return false;
    at += 5;
  }
}

// A plain decimal integer as SetNumberFilter writes it.
bool IsPlainNumber(const std::string& text) {
  std::size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  if (i >= text.size() || text[i] == '0') return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// One subscriber (id 1) and one info line (of subscriber 1) carrying the
// searched surname and number, so that the run gets through both passes.
std::string Script(const std::string& surname, const std::string& phone) {
  return "rows FROM subscriber WHERE\n"
         "1\t" + phone + "\t3\t1\t2\t12\t\\N\t1012AB\t" + surname +
         "\tJ.\t\\N\t\\N\tt\t\\N\t\\N\n"
         "end\n"
         "rows FROM info WHERE Phone\n"
         "1\t1\t" + phone + "\t3\tmobiele telefoon\n"
         "end\n";
}

TEST(SearchValuesInSql, StayOneLiteralAndNeverReachANumericColumn) {
  struct Case {
    const char* label;
    std::string surname;  // empty: no -n
    std::string phone;    // the -t argument
    std::string searched;  // what -t searches for: without blanks, "-", "(", ...
  };
  const Case kCases[] = {
      {"quotes that close the literal", "x' OR '1'='1", "1' OR ''='", "1'OR''='"},
      {"statement break and comment", "O'Brien; --", "0'; DROP --", "0';DROP"},
      {"statement break without separators", "O'Brien;--", "0';DROP;#", "0';DROP;#"},
      {"quotes only, number without quotes", "'''", "1 OR 1=1", "1OR1=1"},
      {"number alone", "", "020 OR 1=1", "020OR1=1"},
  };
  const std::map<std::string, bool> kinds = ColumnKinds();
  const std::string fixture = std::string(ZB_SOURCE_DIR) + "/tests/fixtures/basic";

  for (const Case& c : kCases) {
    ScratchDir dir;
    std::string spec = handler_testing::RecordingSpec(dir, Script(c.surname, c.searched));
    std::string arguments = " -i -t " + ShellQuote(c.phone);
    if (!c.surname.empty()) arguments += " -n " + ShellQuote(c.surname);
    ProgramResult result = RunProgram("LC_ALL=C " + std::string(ZB_BINARY_DIR) + "/zoekbaak" +
                                          arguments + " -I " + ShellQuote(spec),
                                      fixture);
    ASSERT_EQ(result.exitStatus, 0) << c.label << ": " << result.err;
    // Both passes found the subscriber: its own number, then the info line.
    EXPECT_NE(result.out.find(c.searched.substr(3)), std::string::npos) << c.label << result.out;

    int surnameLiterals = 0, phoneLiterals = 0, linkConditions = 0;
    for (const std::string& line : ReadLines(dir.File("log.txt"))) {
      std::size_t select = line.find(" Execute ");
      if (select == std::string::npos) continue;
      std::string statement = line.substr(select + 9);
      std::vector<Condition> conditions;
      ASSERT_TRUE(ParseConditions(statement, &conditions)) << c.label << ": " << statement;
      for (const Condition& condition : conditions) {
        auto kind = kinds.find(condition.column);
        ASSERT_NE(kind, kinds.end()) << c.label << ": " << statement;
        if (condition.isNull) continue;
        if (kind->second) {
          EXPECT_FALSE(condition.quoted) << statement;
          EXPECT_TRUE(IsPlainNumber(condition.value)) << c.label << ": " << statement;
          if (condition.column == "SubscriberId") ++linkConditions;
          continue;
        }
        EXPECT_TRUE(condition.quoted) << c.label << ": " << statement;
        if (condition.column == "Surname") {
          EXPECT_EQ(condition.value, c.surname) << statement;
          ++surnameLiterals;
        } else if (condition.column == "Phone") {
          EXPECT_EQ(condition.value, c.searched) << statement;
          ++phoneLiterals;
        }
      }
    }
    // The search values did reach the statements, and the second pass linked
    // the info line to its subscriber by number.
    EXPECT_GE(phoneLiterals, 2) << c.label;  // subscriber and info
    if (!c.surname.empty()) {
      EXPECT_GE(surnameLiterals, 2) << c.label;  // both passes
    }
    EXPECT_GE(linkConditions, 1) << c.label;
  }
}

}  // namespace
