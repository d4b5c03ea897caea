/*
 * Converts between decimal text and integers using byte tests and plain arithmetic. ReadDecimal
 * does the parsing and reports where it stopped; ReadNumericText builds on that end pointer to
 * insist that nothing follows the digits. In the other direction, FormatSigned writes the sign
 * itself and leaves the digits to FormatUnsigned.
 */
#include "base/decimal.h"

#include <cstring>
#include <limits>

#include "base/fail.h"

namespace {

bool IsConversionSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

const char* ReadDecimal(const char* text, std::int64_t* value) {
  const char* p = text;
  while (IsConversionSpace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!IsDigit(static_cast<unsigned char>(*p))) {
    *value = 0;
    return text;
  }
  // Accumulated as a magnitude so that the smallest value is exact.
  constexpr std::uint64_t kPositiveLimit = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t limit = negative ? kPositiveLimit + 1 : kPositiveLimit;
  // Below this, ten times the magnitude plus a digit stays within the limit.
  constexpr std::uint64_t kSafe = kPositiveLimit / 10;
  std::uint64_t magnitude = 0;
  bool saturated = false;
  for (; IsDigit(static_cast<unsigned char>(*p)); ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    // The largest magnitude that passes here is 922337203685477579, and with a 9 appended it
    // becomes 9223372036854775799, still within either limit.
    if (magnitude < kSafe) {
      magnitude = magnitude * 10 + digit;
      continue;
    }
    // Digits past the limit are still consumed, so the returned pointer lands after the whole
    // number.
    if (saturated) continue;
    // Tested by division because the product could exceed the limit. With magnitude
    // 922337203685477580 and digit 8, the positive bound is 922337203685477579, so it saturates;
    // the negative bound is 922337203685477580, so the digit is taken.
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      saturated = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (negative) {
    *value = magnitude == kPositiveLimit + 1 ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(magnitude);
  } else {
    *value = static_cast<std::int64_t>(magnitude);
  }
  return p;
}

std::int64_t ReadNumericText(const char* text) {
  std::int64_t value = 0;
  const char* end = ReadDecimal(text, &value);
  // Trailing white space counts as something that follows, so "12 " fails while " 12" passes.
  if (*end != '\0') Fail(false, "Conversion error, %s is not numeric", text);
  return value;
}

std::int32_t ClampTo32(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

std::size_t FormatUnsigned(std::uint32_t value, char* destination) {
  char digits[10];
  std::size_t n = 0;
  do {
    // Filled from the back, since the lowest digit comes first.
    digits[sizeof digits - ++n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::memcpy(destination, digits + sizeof digits - n, n);
  destination[n] = '\0';
  return n;
}

std::size_t FormatSigned(std::int32_t value, char* destination) {
  if (value >= 0) return FormatUnsigned(static_cast<std::uint32_t>(value), destination);
  // The magnitude taken in unsigned arithmetic, exact for the smallest value.
  destination[0] = '-';
  // For -2147483648 the cast gives 2147483648, and 0u minus that is 2147483648 again.
  return 1 + FormatUnsigned(0u - static_cast<std::uint32_t>(value), destination + 1);
}
