/*
 * Compares whole CSV rows, character for character, with the text expected for made-up subscribers
 * and info records. Write sends one listing through a captured stream and returns what arrived
 * there. The row cases run each subscriber in both widths with info switched off; the info test
 * runs the same three records in both widths with it on.
 */
#include "output/csv_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "output/writer_test_support.h"

namespace {

using writer_test::CapturedStream;
using writer_test::FakeInfoLines;
using writer_test::MakeValues;
using writer_test::Texts;

std::string Write(const Texts& t, FakeInfoLines& info, bool showInfo, bool extended) {
  CapturedStream out;
  WriteCsvListing(out.get(), MakeValues(t), info, showInfo, extended);
  return out.Text();
}

// One subscriber with its expected row in both widths. Fields a case leaves out keep the defaults
// of Texts, such as type " " and house number 0.
struct RowCase {
  const char* what;
  Texts values;
  const char* simple;
  const char* extended;
};

TEST(CsvWriter, SubscriberRows) {
  const RowCase kCases[] = {
      {"every column",
       {.type = " ", .areaCode = "020", .localNumber = "1234567", .initials = "A.B.",
        .prefix = "de", .surname = "Vries", .company = "Bakkerij", .street = "Dorpsstraat",
        .housenumber = 12, .postfix = "a", .postalcode = "1234AB", .town = "Amsterdam"},
       R"(" ","020","1234567","A.B. de Vries, Bakkerij","Dorpsstraat","12 a","1234AB","Amsterdam")",
       R"(" ","020","1234567","A.B. de","Vries","Bakkerij","Dorpsstraat","12 a","1234AB","Amsterdam")"},
      {"house number 0 is written, the postfix after it; an empty street keeps its column",
       {.type = "f", .localNumber = "112", .surname = "Vries", .postfix = "bis"},
       R"("f","","112","Vries","","0 bis","","")",
       R"("f","","112","","Vries","","","0 bis","","")"},
      {"prefix without initials",
       {.type = "m", .prefix = "van", .surname = "Dam"},
       R"("m","","","van Dam","","0","","")",
       R"("m","","","van","Dam","","","0","","")"},
      {"initials with an empty surname keep their space",
       {.type = "", .initials = "J."},
       R"("","","","J. ","","0","","")",
       R"("","","","J.","","","","0","","")"},
      {"a double quote is doubled, a comma stays",
       {.surname = "O\"Neill", .company = "Smit, Jansen & \"Co\"", .street = "Kade"},
       R"(" ","","","O""Neill, Smit, Jansen & ""Co""","Kade","0","","")",
       R"(" ","","","","O""Neill","Smit, Jansen & ""Co""","Kade","0","","")"},
  };
  for (const RowCase& c : kCases) {
    // A record is on offer in each case, so a writer that asked for it would raise nextCalls above
    // 0.
    FakeInfoLines info({{"0201112222", 3, "fax"}});
    EXPECT_EQ(Write(c.values, info, false, false), c.simple) << c.what;
    EXPECT_EQ(Write(c.values, info, false, true), c.extended) << c.what;
    EXPECT_EQ(info.nextCalls, 0) << "info read without showInfo: " << c.what;
  }
}

// The records cover a split number, no number, and a number without area code: "0201112222" with 3
// gives "020" and "1112222", while "112" with 0 leaves the area code empty.
TEST(CsvWriter, InfoRows) {
  const Texts t{.type = " ", .areaCode = "020", .localNumber = "1234567", .surname = "Vries"};
  {
    FakeInfoLines info({{"0201112222", 3, "fax"}, {"", 0, "Zie \"ook\""}, {"112", 0, ""}});
    // The adjacent literals join into one string, with a newline between rows and none after the
    // last.
    EXPECT_EQ(Write(t, info, true, false),
              R"(" ","020","1234567","Vries","","0","","")" "\n"
              R"("i","020","1112222","fax","","","","")" "\n"
              R"("i","","","Zie ""ook""","","","","")" "\n"
              R"("i","","112","","","","","")");
  }
  {
    // Built anew, because the first run has already read its records to the end.
    FakeInfoLines info({{"0201112222", 3, "fax"}, {"", 0, "Zie \"ook\""}, {"112", 0, ""}});
    EXPECT_EQ(Write(t, info, true, true),
              R"(" ","020","1234567","","Vries","","","0","","")" "\n"
              R"("i","020","1112222","","fax","","","","","")" "\n"
              R"("i","","","","Zie ""ook""","","","","","")" "\n"
              R"("i","","112","","","","","","","")");
  }
}

}  // namespace
