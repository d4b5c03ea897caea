// StatementParameters: the values of zoekbaak's statements come out as the
// bytes they stand for, each in the type its literal has, and every text that
// is not in that form is refused rather than changed.

#include "handler/postgres/statement_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr Oid kText = 0;
constexpr Oid kInt4 = 23;

TEST(StatementParameters, TakesOutEveryValueAsTheBytesItStandsFor) {
  struct Case {
    const char* statement;
    const char* shape;
    std::vector<std::string> values;
    std::vector<Oid> types;
  };
  const Case kCases[] = {
      {"SELECT TownId,Town FROM town", "SELECT TownId,Town FROM town", {}, {}},
      {"SELECT TownId,Town FROM town WHERE TownId=5822 ORDER BY TownId",
       "SELECT TownId,Town FROM town WHERE TownId=$1 ORDER BY TownId", {"5822"}, {kInt4}},
      {"SELECT a FROM t WHERE Surname='O''Brien' AND TownId=-12 AND Prefix IS NULL",
       "SELECT a FROM t WHERE Surname=$1 AND TownId=$2 AND Prefix IS NULL",
       {"O'Brien", "-12"},
       {kText, kInt4}},
      // SQL's special characters and bytes 128-255 stay as they are.
      {"SELECT a FROM t WHERE a='\\''' AND b='%_;--\"/*$1 x=1 \xe9\xff'",
       "SELECT a FROM t WHERE a=$1 AND b=$2",
       {"\\'", "%_;--\"/*$1 x=1 \xe9\xff"},
       {kText, kText}},
      {"SELECT a FROM t WHERE a='''' AND b=''''''", "SELECT a FROM t WHERE a=$1 AND b=$2",
       {"'", "''"},
       {kText, kText}},
      // The ends of int4, and leading zeros, which the server reads alike.
      {"SELECT a FROM t WHERE a=2147483647 AND b=-2147483648 AND c=007",
       "SELECT a FROM t WHERE a=$1 AND b=$2 AND c=$3",
       {"2147483647", "-2147483648", "007"},
       {kInt4, kInt4, kInt4}},
      // Only what follows a "=" is a value; the words around it stay.
      {"SELECT a FROM t WHERE a='x' OR 1=1", "SELECT a FROM t WHERE a=$1 OR 1=$2", {"x", "1"},
       {kText, kInt4}},
  };
  StatementParameters parameters;  // one object for all: buffers are reused
  for (const Case& c : kCases) {
    ASSERT_TRUE(parameters.Parse(c.statement)) << c.statement;
    EXPECT_EQ(parameters.Shape(), c.shape);
    ASSERT_EQ(parameters.Count(), static_cast<int>(c.values.size())) << c.statement;
    for (int i = 0; i < parameters.Count(); ++i) {
      EXPECT_EQ(parameters.Values()[i], c.values[i]) << c.statement;
      EXPECT_EQ(parameters.Types()[i], c.types[i]) << c.statement;
    }
  }
}

TEST(StatementParameters, RefusesWhatZoekbaakDoesNotWrite) {
  const char* const kRefused[] = {
      "SELECT a FROM t WHERE a='open",          // unterminated
      "SELECT a FROM t WHERE a='x'' ",          // the doubled quote is not the end
      "SELECT a FROM t WHERE a='x'b",           // text directly after the value
      "SELECT a FROM t WHERE a=x",              // neither a text nor a number
      "SELECT a FROM t WHERE a=",               // no value
      "SELECT a FROM t WHERE a=-",              // a sign alone
      "SELECT a FROM t WHERE a=12x",            // not a plain integer
      "SELECT a FROM t WHERE a=1.5",            // not an integer
      "SELECT a FROM t WHERE a=2147483648",     // beyond int4: another type
      "SELECT a FROM t WHERE a=-2147483649",    // beyond int4
      "SELECT a FROM t WHERE a=1;SELECT 2",     // a second statement
      "SELECT a FROM t WHERE a=$1",             // a parameter of its own
      "SELECT \"a\" FROM t",                    // a quoted name
      "SELECT a FROM t -- x",                   // a comment
      "SELECT a FROM t WHERE a=1/*x*/",         // a comment after a value
      "SELECT count(*) FROM t",                 // an expression
      "SELECT a FROM t WHERE a = 'x'",          // a blank before the value
  };
  StatementParameters parameters;
  for (const char* statement : kRefused) {
    EXPECT_FALSE(parameters.Parse(statement)) << statement;
  }
}

}  // namespace
