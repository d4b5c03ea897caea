// The handler path of a table, driven through the recording handler: the
// statements each table sends, the binding of every field, fetching with
// null indicators and the filter test on fetched rows, and when cursors are
// created and released.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/fail.h"
#include "handler/handler_loader.h"
#include "handler/recording_test_support.h"
#include "table/schemas.h"

namespace {

using handler_testing::ReadLines;

// The columns stand in field order, which is also the order of the BindColumn indexes. The cases
// below append their WHERE and ORDER BY parts to it.
const char kSubscriberSelect[] =
    "SELECT SubscriberId,Phone,AreaCodeLen,TownId,StreetId,Housenumber,HousenumberPostfix,"
    "Postalcode,Surname,Initials,Prefix,Company,NumberType,TownOverride,StreetOverride"
    " FROM subscriber";

// Loads the recording handler with a script for the tables made from
// Source(), for the length of a test.
class RecordedQueryTest : public ::testing::Test {
 protected:
  // Call this before Source(), which copies the handler pointer as it stands at that moment. With
  // the empty script, a query in these tests ends without delivering a row.
  void Load(const std::string& script) {
    std::string spec = handler_testing::RecordingSpec(dir_, script);
    handler_ = LoadHandler(spec.c_str(), 'r');
    ASSERT_NE(handler_, nullptr);
  }
  // The tables local to a test body are gone by now, so their cursors are released before the
  // handler. Resetting the allocation failure here covers a test that an exception or a failed
  // assertion ended before its own reset.
  void TearDown() override {
    FailAllocationAfter(0);
    if (handler_ != nullptr) handler_->Release();
    handler_ = nullptr;
  }
  TableSource Source() const { return TableSource{handler_}; }
  // Reads the log file anew on each call, so the result covers the handler calls made up to that
  // point and no later ones.
  std::vector<std::string> Log() const { return ReadLines(dir_.File("log.txt")); }
  // The log lines that start with prefix, e.g. "C1 Execute".
  std::vector<std::string> LogLines(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : Log()) {
      // A line shorter than prefix simply compares unequal, so no length check is needed. A prefix
      // such as "C1 " needs its space to keep out a cursor C10.
      if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    }
    return found;
  }
  // The SQL texts of all cursors together, in the order in which they were executed.
  std::vector<std::string> Statements() const {
    std::vector<std::string> statements;
    for (const std::string& line : Log()) {
      std::size_t at = line.find(" Execute ");
      // " Execute " with both its spaces is 9 characters long: in "C1 Execute SELECT" it is found
      // at 2, and the statement begins at 11.
      if (at != std::string::npos) statements.push_back(line.substr(at + 9));
    }
    return statements;
  }
  void ExpectNoViolations() const {
    // Checked line by line, so that a failure prints the log line concerned.
    for (const std::string& line : Log()) EXPECT_EQ(line.find("VIOLATION"), std::string::npos) << line;
  }

  ScratchDir dir_;
  // Null until Load() has run and again after TearDown(), which therefore releases a handler once
  // at most.
  IOHandler* handler_ = nullptr;
};

// One filter call of a case. With number set, value is used and text is ignored; otherwise it is
// the other way round, so the unused one is just nullptr or 0.
struct FilterStep {
  bool number;  // SetNumberFilter instead of SetFilter
  std::uint32_t field;
  const char* text;
  std::int32_t value;
};

struct StatementCase {
  const char* label;
  // A plain function pointer, so that one array can hold cases for different table classes, each
  // through its own instantiation of Make.
  std::unique_ptr<Table> (*make)(TableSource);
  std::vector<FilterStep> filters;
  std::string expected;
};

template <typename T>
std::unique_ptr<Table> Make(TableSource source) {
  // The caller deletes the table through a Table pointer, which the virtual destructor of Table
  // allows.
  return std::make_unique<T>(source);
}

// Every case makes, opens and reads a table of its own. The statements are compared by position
// only after the last case, so each case has to send exactly one.
TEST_F(RecordedQueryTest, EachTableSendsItsStatement) {
  using namespace subscriber_field;
  // Conditions follow the order in which their fields were first filtered: Surname A, Phone B,
  // then Surname C gives Surname='C' AND Phone='B'. Numeric columns take the bare number, as in
  // StreetId=12, while Phone is quoted and keeps its leading zero. SetNumberFilter turns 0 into
  // the empty text, and an empty value is sent as IS NULL, so link number 0 and an empty surname
  // take the same route. RecordNumber only follows sort fields, which is why street, having none,
  // gets no ORDER BY at all.
  const StatementCase kCases[] = {
      {"subscriber, no filter", Make<SubscriberTable>, {},
       std::string(kSubscriberSelect) + " ORDER BY SubscriberId NULLS FIRST,RecordNumber"},
      {"search by name and number", Make<SubscriberTable>,
       {{false, kSurname, "Jansen", 0}, {false, kPhone, "0201234567", 0}},
       std::string(kSubscriberSelect) +
           " WHERE Surname='Jansen' AND Phone='0201234567' ORDER BY SubscriberId NULLS FIRST,RecordNumber"},
      {"subscriber by number", Make<SubscriberTable>, {{true, kSubscriberId, nullptr, 1234567}},
       std::string(kSubscriberSelect) + " WHERE SubscriberId=1234567 ORDER BY SubscriberId NULLS FIRST,RecordNumber"},
      {"link number 0 is a NULL test", Make<SubscriberTable>,
       {{true, kSubscriberId, nullptr, 0}},
       std::string(kSubscriberSelect) + " WHERE SubscriberId IS NULL ORDER BY SubscriberId NULLS FIRST,RecordNumber"},
      {"empty surname is a NULL test", Make<SubscriberTable>, {{false, kSurname, "", 0}},
       std::string(kSubscriberSelect) + " WHERE Surname IS NULL ORDER BY SubscriberId NULLS FIRST,RecordNumber"},
      {"quote doubled", Make<SubscriberTable>, {{false, kSurname, "d'Hondt", 0}},
       std::string(kSubscriberSelect) + " WHERE Surname='d''Hondt' ORDER BY SubscriberId NULLS FIRST,RecordNumber"},
      {"a refiltered field keeps its place", Make<SubscriberTable>,
       {{false, kSurname, "A", 0}, {false, kPhone, "B", 0}, {false, kSurname, "C", 0}},
       std::string(kSubscriberSelect) + " WHERE Surname='C' AND Phone='B' ORDER BY SubscriberId NULLS FIRST,RecordNumber"},
      {"info lines of a subscriber", Make<InfoTable>,
       {{true, info_field::kSubscriberId, nullptr, 42}},
       "SELECT SubscriberId,InfoId,Phone,AreaCodeLen,Remarks FROM info WHERE SubscriberId=42"
       " ORDER BY SubscriberId NULLS FIRST,InfoId NULLS FIRST,RecordNumber"},
      {"info by number", Make<InfoTable>, {{false, info_field::kPhone, "0612345678", 0}},
       "SELECT SubscriberId,InfoId,Phone,AreaCodeLen,Remarks FROM info WHERE Phone='0612345678'"
       " ORDER BY SubscriberId NULLS FIRST,InfoId NULLS FIRST,RecordNumber"},
      {"street has no ORDER BY", Make<StreetTable>,
       {{true, street_field::kStreetId, nullptr, 12}, {true, street_field::kTownId, nullptr, -3}},
       "SELECT StreetId,TownId,Street FROM street WHERE StreetId=12 AND TownId=-3"},
      {"street, no filter", Make<StreetTable>, {}, "SELECT StreetId,TownId,Street FROM street"},
      {"town", Make<TownTable>, {{true, town_field::kTownId, nullptr, 7}},
       "SELECT TownId,Town FROM town WHERE TownId=7 ORDER BY TownId NULLS FIRST,RecordNumber"},
  };
  Load("");
  std::vector<std::string> expected;
  for (const StatementCase& c : kCases) {
    std::unique_ptr<Table> table = c.make(Source());
    table->Open("r");
    for (const FilterStep& step : c.filters) {
      if (step.number) {
        table->SetNumberFilter(step.value, step.field);
      } else {
        table->SetFilter(step.text, step.field);
      }
    }
    // Open() sends no statement; this first Next() does. It returns false because the script holds
    // no rows, and the statement is logged all the same.
    EXPECT_FALSE(table->Next()) << c.label;
    expected.push_back(c.expected);
  }
  std::vector<std::string> statements = Statements();
  // Has to stop the test on a difference, since the loop below uses one index for both lists.
  ASSERT_EQ(statements.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(statements[i], expected[i]) << kCases[i].label;
  }
  ExpectNoViolations();
}

// Cursors are numbered as they are created, at the first Next() of each table: towns gets C1 and
// subscribers C2.
TEST_F(RecordedQueryTest, BindsEveryFieldWithItsMaximumLength) {
  Load("");
  TownTable towns(Source());
  towns.Open("r");
  EXPECT_FALSE(towns.Next());
  SubscriberTable subscribers(Source());
  subscribers.Open("r");
  EXPECT_FALSE(subscribers.Next());
  std::vector<std::string> expected = {"C1 BindColumn 0 5", "C1 BindColumn 1 50"};
  EXPECT_EQ(LogLines("C1 BindColumn"), expected);
  // In field order, without the zero byte: index 0 is SubscriberId with 7, index 8 is Surname with
  // 60 and index 11 is Company with 50.
  const unsigned kSubscriberMaxima[] = {7, 15, 1, 5, 4, 5, 15, 6, 60, 40, 30, 50, 1, 50, 40};
  expected.clear();
  for (unsigned i = 0; i < 15; ++i) {
    expected.push_back("C2 BindColumn " + std::to_string(i) + " " +
                       std::to_string(kSubscriberMaxima[i]));
  }
  EXPECT_EQ(LogLines("C2 BindColumn"), expected);
  // Execute, then the binds, then EndBind, then the fetches.
  std::vector<std::string> c1 = LogLines("C1 ");
  // There is no Release line, because towns is still open when the log is read. "CreateCursor C1"
  // is absent too, as it does not start with "C1 ".
  std::vector<std::string> order = {"C1 Execute SELECT TownId,Town FROM town ORDER BY TownId NULLS FIRST,RecordNumber",
                                    "C1 BindColumn 0 5", "C1 BindColumn 1 50", "C1 EndBind",
                                    "C1 Fetch end"};
  EXPECT_EQ(c1, order);
}

TEST_F(RecordedQueryTest, FetchedRowsPassTheFilterTestAndNullsReadEmpty) {
  // Rows as a careless data source might send them: other surnames, a number
  // with a leading zero, NULLs (the handler leaves junk in their buffers) and
  // a value longer than its field.
  Load(
      "rows FROM subscriber\n"
      "1\t0201111111\t3\t\\N\t\\N\t12\t\\N\t1011AB\tJansen\tP.\t\\N\t\\N\tt\t\\N\t\\N\n"
      "2\t0202222222\t3\t5\t7\t1\tbis\t1012AB\tJanssen\tQ.\t\t\tt\t\t\n"
      "3\t0203333333\t3\t5\t7\t9\t\t1013AB\tJansen\tR.\tvan\tBV " +
      std::string(60, 'x') + "\tb\t\t\n" +
      "end\n");
  SubscriberTable table(Source());
  table.Open("r");
  // The statement does ask for Surname='Jansen', but the script sends its three rows regardless.
  // Janssen therefore reaches the table, and only the filter test of Next() can turn it away.
  table.SetFilter("Jansen", subscriber_field::kSurname);

  ASSERT_TRUE(table.Next());
  EXPECT_STREQ(table.FieldText(subscriber_field::kSubscriberId), "1");
  // The seven columns that the first row sends as \N. Next() has to empty their buffers by the
  // null flags, since the bytes left there mean nothing.
  for (std::uint32_t field : {subscriber_field::kTownId, subscriber_field::kStreetId,
                              subscriber_field::kHousenumberPostfix, subscriber_field::kPrefix,
                              subscriber_field::kCompany, subscriber_field::kTownOverride,
                              subscriber_field::kStreetOverride}) {
    EXPECT_STREQ(table.FieldText(field), "") << "field " << field;
  }
  // A NULL link reads as number 0, which matches the other direction, where a number filter of 0
  // becomes IS NULL.
  EXPECT_EQ(table.GetNumber(subscriber_field::kTownId), 0);

  ASSERT_TRUE(table.Next());  // Janssen is skipped
  EXPECT_STREQ(table.FieldText(subscriber_field::kSubscriberId), "3");
  EXPECT_STREQ(table.FieldText(subscriber_field::kPrefix), "van");
  // The script sends 63 characters, "BV " and 60 times x; 3 + 47 of them fill the field's 50.
  EXPECT_EQ(std::string(table.FieldText(subscriber_field::kCompany)),
            "BV " + std::string(47, 'x'));  // cut to its 50 characters by the handler

  EXPECT_FALSE(table.Next());
  EXPECT_FALSE(table.Next());  // no Fetch after the end
  // The four calls of Next() took 1, 2, 1 and 0 fetches: the second passed over Janssen, the third
  // met the end, and the fourth did not ask the handler again.
  std::vector<std::string> fetches = {"C1 Fetch row", "C1 Fetch row", "C1 Fetch row",
                                      "C1 Fetch end"};
  EXPECT_EQ(LogLines("C1 Fetch"), fetches);
  ExpectNoViolations();
}

// A data source that compares TownId=7 as a number may also send "07". The filter holds the text
// "7", so Next() drops that row and delivers only Zeven, as the same comparison would on a text
// file.
TEST_F(RecordedQueryTest, NumbersAreComparedAsTexts) {
  Load(
      "rows FROM town\n"
      "07\tNul-zeven\n"
      "7\tZeven\n"
      "end\n");
  TownTable towns(Source());
  towns.Open("r");
  towns.SetNumberFilter(7, town_field::kTownId);
  ASSERT_TRUE(towns.Next());
  EXPECT_STREQ(towns.FieldText(town_field::kTown), "Zeven");
  EXPECT_FALSE(towns.Next());
}

// Follows cursors through a filter change, ClearFilters(), ResetCursor() and Close(). Each of
// these releases the current cursor, and the next read creates a new one.
TEST_F(RecordedQueryTest, EveryReadHasItsOwnCursor) {
  Load(
      "rows FROM town\n"
      "1\tEen\n"
      "2\tTwee\n"
      "end\n");
  {
    TownTable unused(Source());  // opened but never read: no cursor
    unused.Open("r");
  }
  TownTable towns(Source());
  towns.Open("r");
  ASSERT_TRUE(towns.Next());
  // A filter change between two Next calls ends the read.
  towns.SetNumberFilter(2, town_field::kTownId);
  // The script sends both rows here too, so C2 fetches twice: Een fails the filter test and Twee
  // passes.
  ASSERT_TRUE(towns.Next());
  EXPECT_STREQ(towns.FieldText(town_field::kTown), "Twee");
  towns.ClearFilters();
  ASSERT_TRUE(towns.Next());
  EXPECT_STREQ(towns.FieldText(town_field::kTown), "Een");
  towns.ResetCursor();
  // Runs the same statement again on C4, starting from the first row instead of going on after
  // Een.
  ASSERT_TRUE(towns.Next());
  towns.Close();
  // The second Close() finds no cursor, so the log must show a single release of C4.
  towns.Close();

  std::vector<std::string> expected = {
      "CreateCursor C1",
      "C1 Execute SELECT TownId,Town FROM town ORDER BY TownId NULLS FIRST,RecordNumber",
      "C1 Fetch row",
      "C1 Release",
      "CreateCursor C2",
      "C2 Execute SELECT TownId,Town FROM town WHERE TownId=2 ORDER BY TownId NULLS FIRST,RecordNumber",
      "C2 Fetch row",
      "C2 Fetch row",
      "C2 Release",
      "CreateCursor C3",
      "C3 Execute SELECT TownId,Town FROM town ORDER BY TownId NULLS FIRST,RecordNumber",
      "C3 Fetch row",
      "C3 Release",
      "CreateCursor C4",
      "C4 Execute SELECT TownId,Town FROM town ORDER BY TownId NULLS FIRST,RecordNumber",
      "C4 Fetch row",
      "C4 Release",
  };
  // Leaves the binding lines out, which another test checks, and the line of the handler's own
  // creation. "CreateIOHandler" is 15 characters long; the CreateCursor lines differ from it
  // within those and stay.
  std::vector<std::string> log;
  for (const std::string& line : Log()) {
    if (line.find("BindColumn") == std::string::npos && line.find("EndBind") == std::string::npos &&
        line.compare(0, 15, "CreateIOHandler") != 0) {
      log.push_back(line);
    }
  }
  EXPECT_EQ(log, expected);
  ExpectNoViolations();
}

// A lookup in one table while another is being read, both through the same handler. The script
// picks the town rows by the WHERE part of the statement, so each subscriber meets its own town.
TEST_F(RecordedQueryTest, SeveralCursorsAreOpenAtOnce) {
  Load(
      "rows FROM subscriber\n"
      "1\t01\t1\t5\t\t\t\t\tA\t\t\t\t\t\t\n"
      "2\t02\t1\t6\t\t\t\t\tB\t\t\t\t\t\t\n"
      "end\n"
      "rows WHERE TownId=5\n"
      "5\tVijf\n"
      "end\n"
      "rows WHERE TownId=6\n"
      "6\tZes\n"
      "end\n");
  SubscriberTable subscribers(Source());
  TownTable towns(Source());
  subscribers.Open("r");
  towns.Open("r");
  std::vector<std::string> seen;
  while (subscribers.Next()) {
    // Ends the previous town read and its cursor. The cursor of subscribers has to stay open and
    // keep its place, or the loop would not reach B.
    towns.SetNumberFilter(subscribers.GetNumber(subscriber_field::kTownId), town_field::kTownId);
    ASSERT_TRUE(towns.Next());
    seen.push_back(std::string(subscribers.FieldText(subscriber_field::kSurname)) + " " +
                   towns.FieldText(town_field::kTown));
  }
  std::vector<std::string> expected = {"A Vijf", "B Zes"};
  EXPECT_EQ(seen, expected);
  ExpectNoViolations();
}

// The fatal error a handler raises inside an operation passes through the
// table; the statement is freed (the leak checker watches it) and the table
// releases its cursor when it is destroyed.
TEST_F(RecordedQueryTest, AHandlerErrorInsideAnOperationPassesThrough) {
  // The first four are called by RunQuery() in this order; Fetch comes after it, within the same
  // Next().
  const char* const kOperations[] = {"CreateCursor", "Execute", "BindColumn", "EndBind",
                                     "Fetch"};
  for (const char* operation : kOperations) {
    // Each operation needs a script of its own, so each round uses its own directory and handler
    // and reads a log of that round alone.
    ScratchDir dir;
    std::string spec = handler_testing::RecordingSpec(dir, std::string("fail ") + operation +
                                                               "\nrows FROM town\n1\tEen\nend\n");
    IOHandler* handler = LoadHandler(spec.c_str(), 'r');
    ASSERT_NE(handler, nullptr);
    // Stays empty when nothing is raised, so that the comparison below also fails for an error
    // that got lost.
    std::string message;
    try {
      // Declared inside the try block, so that unwinding destroys the table and releases its
      // cursor before the handler is released below.
      TownTable towns(TableSource{handler});
      towns.Open("r");
      towns.Next();
    } catch (const FatalError& e) {
      message = e.Text();
    }
    handler->Release();
    EXPECT_EQ(message, std::string("recording handler: ") + operation + " failed on request");
    std::vector<std::string> log = ReadLines(dir.File("log.txt"));
    // When CreateCursor itself raises, the table never received a cursor and has none to release.
    // The log then ends with the handler's Release alone instead of two lines.
    bool created = std::string(operation) != "CreateCursor";
    // A cursor that was created is released before the handler.
    std::vector<std::string> tail(log.end() - (created ? 2 : 1), log.end());
    std::vector<std::string> expected = created ? std::vector<std::string>{"C1 Release", "Release"}
                                                : std::vector<std::string>{"Release"};
    EXPECT_EQ(tail, expected) << operation;
    for (const std::string& line : log) EXPECT_EQ(line.find("VIOLATION"), std::string::npos) << line;
  }
}

TEST_F(RecordedQueryTest, NoCursorWhenTheStatementCannotBeAllocated) {
  Load("");
  TownTable towns(Source());
  towns.Open("r");
  // Set only after Open(), which allocates the field buffers and has to succeed here. The failure
  // then falls in the first Next(), where the statement is built before the cursor.
  FailAllocationAfter(1);
  EXPECT_THROW(towns.Next(), FatalError);
  FailAllocationAfter(0);
  EXPECT_TRUE(LogLines("CreateCursor").empty());
}

// A handler that gives no cursor ends the run with a message, not a crash;
// nothing further is asked of it.
TEST_F(RecordedQueryTest, NoCursorFromTheHandlerIsAFatalError) {
  Load("nocursor\n");
  TownTable towns(Source());
  towns.Open("r");
  std::string message;
  try {
    towns.Next();
  } catch (const FatalError& e) {
    message = e.Text();
  }
  EXPECT_EQ(message, "Unable to query town: the handler gave no cursor");
  // Closing after the failed query must cope with a cursor that was never given; the log is read
  // after it, so a call on such a cursor would show.
  towns.Close();
  EXPECT_EQ(LogLines("CreateCursor"), std::vector<std::string>{"CreateCursor none"});
  EXPECT_TRUE(LogLines("C1").empty());
  ExpectNoViolations();
}

}  // namespace
