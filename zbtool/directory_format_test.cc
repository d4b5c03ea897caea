#include "zbtool/directory_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CanonicalNumber, AcceptsAndRewrites) {
  struct Case {
    const char* text;
    bool accepted;
    const char* canonical;
  };
  const Case kCases[] = {
      {"", true, ""},          {"0", true, ""},          {"000", true, ""},
      {"-0", true, ""},        {"+0", true, ""},         {"7", true, "7"},
      {"007", true, "7"},      {"+12", true, "12"},      {"-12", true, "-12"},
      {"-0012", true, "-12"},  {"2147483647", true, "2147483647"},
      {"-2147483648", true, "-2147483648"},              {"2147483648", false, ""},
      {"00000000000000000001", true, "1"},               {"99999999999999999999", false, ""},
      {"12a", false, ""},      {" 12", false, ""},       {"12 ", false, ""},
      {"+", false, ""},        {"-", false, ""},         {"1.5", false, ""},
      {"--1", false, ""},      {"\xB2", false, ""},
  };
  for (const Case& c : kCases) {
    std::string canonical = "unchanged";
    EXPECT_EQ(CanonicalNumber(c.text, &canonical), c.accepted) << '"' << c.text << '"';
    if (c.accepted) {
      EXPECT_EQ(canonical, c.canonical) << '"' << c.text << '"';
      EXPECT_TRUE(IsCanonicalNumber(canonical)) << canonical;
    }
  }
}

TEST(CanonicalNumber, RecognisesOnlyTheCanonicalForm) {
  const char* const kCanonical[] = {"", "1", "-1", "10", "2147483647", "-2147483648"};
  const char* const kOther[] = {"0", "-0", "01", "+1", "-01", " 1", "1x", "-", "2147483648"};
  for (const char* text : kCanonical) EXPECT_TRUE(IsCanonicalNumber(text)) << text;
  for (const char* text : kOther) EXPECT_FALSE(IsCanonicalNumber(text)) << text;
}

TEST(NumberSortKey, OrdersAsTheValues) {
  const std::int32_t kValues[] = {-2147483647 - 1, -100, -1, 0, 1, 9, 10, 255, 256, 2147483647};
  for (std::int32_t a : kValues) {
    for (std::int32_t b : kValues) {
      std::string ka, kb;
      AppendNumberSortKey(a, &ka);
      AppendNumberSortKey(b, &kb);
      EXPECT_EQ(ka < kb, a < b) << a << " " << b;
    }
  }
}

TEST(IndexKey, JoinsTheIndexFieldsInDefinitionOrder) {
  std::uint32_t count = 0;
  const IndexDef* indexes = nullptr;
  SchemaOf(DirectoryTable::kStreet).Indexes(&count, &indexes);
  ASSERT_EQ(count, 2u);
  std::string_view fields[kMaxFields];
  ASSERT_EQ(SplitFields("12\t345\tKerkstraat", fields, kMaxFields), 3u);
  std::string key;
  IndexKey(indexes[0], fields, &key);
  EXPECT_EQ(key, "12|345");
  IndexKey(indexes[1], fields, &key);
  EXPECT_EQ(key, "Kerkstraat");
}

TEST(SplitFields, CountsEveryTab) {
  std::string_view fields[2];
  EXPECT_EQ(SplitFields("", fields, 2), 1u);
  EXPECT_EQ(SplitFields("a\t\tb\tc", fields, 2), 4u);
  EXPECT_EQ(fields[0], "a");
  EXPECT_EQ(fields[1], "");
}

}  // namespace
