/*
 * Checks the decimal conversions against the C library, which serves as the reference: snprintf
 * for the formatters and strtoll for ReadDecimal. Both tests walk a table of edge values and
 * compare the returned length or end pointer as well as the result. ReadNumericText and ClampTo32
 * are not exercised here.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The formatters against the standard conversion, at the edges of the
// ranges, at every change of the digit count and around zero.
TEST(Decimal, FormattersWriteWhatTheStandardConversionWrites) {
  const std::int64_t kValues[] = {0,          1,           9,          10,         99,
                                  100,        12345,       999999999,  1000000000, 2147483646,
                                  2147483647, -1,          -9,         -10,        -123456789,
                                  -999999999, -1000000000, -2147483647, -2147483648};
  for (std::int64_t v : kValues) {
    SCOPED_TRACE(v);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(v));
    // Exactly the room FormatSigned requires: the 11 characters of "-2147483648" and the zero
    // byte.
    char text[12];
    // Filled with a visible character, so that a missing zero byte shows up as a wrong string.
    std::memset(text, 'x', sizeof text);
    std::size_t n = FormatSigned(static_cast<std::int32_t>(v), text);
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(n, std::string(expected).size());
    if (v >= 0) {
      char unsignedText[11];
      EXPECT_EQ(FormatUnsigned(static_cast<std::uint32_t>(v), unsignedText), n);
      EXPECT_EQ(std::string(unsignedText), expected);
    }
  }
  // The largest unsigned value lies outside the signed table, so it is checked by itself; its 10
  // digits and the zero byte fill the buffer.
  char text[11];
  EXPECT_EQ(FormatUnsigned(std::numeric_limits<std::uint32_t>::max(), text), 10u);
  EXPECT_EQ(std::string(text), "4294967295");
}

// ReadDecimal against the standard conversion: white space, signs, leading
// zeros, what follows the digits, and the 64-bit edges where it saturates.
TEST(Decimal, ReadDecimalReadsWhatTheStandardConversionReads) {
  // The values around 922337203685477580 sit where ReadDecimal switches from its unchecked step to
  // the checked one.
  const char* const kTexts[] = {
      "0", "7", "007", " \t\n12x", "+5", "-5", "-", "+", "x1", "", " ", "-0", "1 2",
      "2147483648", "-2147483649",
      "922337203685477579", "922337203685477580", "922337203685477581",
      "9223372036854775799", "9223372036854775800", "9223372036854775807",
      "9223372036854775808", "9223372036854775809", "99999999999999999999999",
      "-9223372036854775807", "-9223372036854775808", "-9223372036854775809",
      "-99999999999999999999999", "00000000000000000000000000009",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    char* standardEnd = nullptr;
    long long expected = std::strtoll(text, &standardEnd, 10);
    // Starts at a value other than 0, so that a text without digits shows whether 0 was really
    // written.
    std::int64_t value = -1;
    const char* end = ReadDecimal(text, &value);
    EXPECT_EQ(value, expected);
    // Both pointers point into the same text, so this compares how much was consumed; for "-" or "
    // " both must be the start of the text.
    EXPECT_EQ(end, standardEnd);
  }
}

}  // namespace
