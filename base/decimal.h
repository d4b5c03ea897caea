#ifndef ZOEKBAAK_BASE_DECIMAL_H_
#define ZOEKBAAK_BASE_DECIMAL_H_

#include <cstddef>
#include <cstdint>

// Reads a decimal integer at the start of a zero-terminated text the way the
// standard conversion does: leading white space (blank, TAB, LF, VT, FF, CR),
// an optional sign, then digits. A value beyond 64 bits gives the nearest
// limit. Returns the first byte after the digits, or text itself when there
// are no digits (then *value is 0). Byte tests only; no locale.
const char* ReadDecimal(const char* text, std::int64_t* value);

// The whole text as a decimal integer read by ReadDecimal (the empty text is
// 0). Raises "Conversion error, %s is not numeric" with the text when
// anything follows the digits.
std::int64_t ReadNumericText(const char* text);

// The value clamped to the signed 32-bit range.
std::int32_t ClampTo32(std::int64_t value);

// Writes value in decimal, without sign or padding, and a zero byte into
// destination. Returns the number of digits (1 to 10).
// REQUIRES: destination holds 11 bytes.
std::size_t FormatUnsigned(std::uint32_t value, char* destination);

// Writes value in decimal, with a minus sign when negative and no padding,
// and a zero byte into destination. Returns the number of bytes before the
// zero byte (1 to 11).
// REQUIRES: destination holds 12 bytes.
std::size_t FormatSigned(std::int32_t value, char* destination);

#endif  // ZOEKBAAK_BASE_DECIMAL_H_
