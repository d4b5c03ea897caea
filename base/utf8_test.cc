/*
 * Runs the conversion to ISO-8859-1 and the UTF-8 check over one table of texts, then tests
 * separately that a given size is respected and that the encoder and the converter undo each
 * other. The conversion works in place, so each test hands it a writable buffer.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* input;
  Utf8Text result;
  const char* output;        // the text afterwards
  std::uint32_t codePoint;   // for kBeyondLatin1
  bool looksLikeUtf8;
};

// looksLikeUtf8 is true for kConverted and kBeyondLatin1 alike, since it does not ask whether the
// characters fit. In the first kBeyondLatin1 case \xc5\x81 gives (5 << 6) | 1 = 0x141; \xc5\xba
// lies beyond too, so the case also shows that the first such character is reported.
const Case kCases[] = {
    {"Jansen", Utf8Text::kNotUtf8, "Jansen", 0, false},
    {"", Utf8Text::kNotUtf8, "", 0, false},
    {"M\xc3\xbcller", Utf8Text::kConverted, "M\xfcller", 0, true},
    {"\xc3\x80\xc3\xbf", Utf8Text::kConverted, "\xc0\xff", 0, true},
    {"\xc2\x80\xc2\xa0", Utf8Text::kConverted, "\x80\xa0", 0, true},
    // ISO-8859-1 bytes that are not UTF-8 stay as they are.
    {"M\xfcller", Utf8Text::kNotUtf8, "M\xfcller", 0, false},
    {"\xc3", Utf8Text::kNotUtf8, "\xc3", 0, false},           // cut sequence
    {"\xc3(", Utf8Text::kNotUtf8, "\xc3(", 0, false},         // bad continuation
    {"\xc0\xbc", Utf8Text::kNotUtf8, "\xc0\xbc", 0, false},   // overlong "<"
    {"\xc1\xbf", Utf8Text::kNotUtf8, "\xc1\xbf", 0, false},   // overlong
    {"\xe0\x80\xbc", Utf8Text::kNotUtf8, "\xe0\x80\xbc", 0, false},
    {"\xed\xa0\x80", Utf8Text::kNotUtf8, "\xed\xa0\x80", 0, false},  // surrogate
    {"\xf4\x90\x80\x80", Utf8Text::kNotUtf8, "\xf4\x90\x80\x80", 0, false},  // > U+10FFFF
    {"\xf5\x80\x80\x80", Utf8Text::kNotUtf8, "\xf5\x80\x80\x80", 0, false},
    {"\xbf", Utf8Text::kNotUtf8, "\xbf", 0, false},           // lone continuation
    // Well-formed, but not all of it fits ISO-8859-1: left unchanged.
    {"\xc5\x81\xc3\xb3" "d\xc5\xba", Utf8Text::kBeyondLatin1, "\xc5\x81\xc3\xb3" "d\xc5\xba", 0x141,
     true},
    {"\xc3\xa9\xe2\x82\xac", Utf8Text::kBeyondLatin1, "\xc3\xa9\xe2\x82\xac", 0x20AC, true},
    {"\xf0\x9f\x98\x80", Utf8Text::kBeyondLatin1, "\xf0\x9f\x98\x80", 0x1F600, true},
    {"\xf4\x8f\xbf\xbf", Utf8Text::kBeyondLatin1, "\xf4\x8f\xbf\xbf", 0x10FFFF, true},
    {"\xef\xbf\xbf", Utf8Text::kBeyondLatin1, "\xef\xbf\xbf", 0xFFFF, true},
};

TEST(Utf8Test, ConvertsWellFormedTextsThatFitIsoLatin1AndLeavesTheRest) {
  for (const Case& c : kCases) {
    std::string text = c.input;
    // A length that no case yields, so a call that failed to set newSize would show in the resized
    // text.
    std::size_t newSize = 12345;
    std::uint32_t codePoint = 0;
    EXPECT_EQ(Utf8ToLatin1(text.data(), text.size(), &newSize, &codePoint), c.result) << c.input;
    text.resize(newSize);
    EXPECT_EQ(text, c.output) << c.input;
    if (c.result == Utf8Text::kBeyondLatin1) {
      EXPECT_EQ(codePoint, c.codePoint) << c.input;
    }
    EXPECT_EQ(LooksLikeUtf8(c.input, std::string(c.input).size()), c.looksLikeUtf8) << c.input;
  }
}

TEST(Utf8Test, OnlyLooksInsideTheGivenSize) {
  // The second byte of the sequence lies beyond size.
  char text[] = "a\xc3\xbc";
  std::size_t newSize = 0;
  std::uint32_t codePoint = 0;
  // 0xC3 asks for two bytes and only one is left within size 2, although 0xBC follows in the
  // array.
  EXPECT_EQ(Utf8ToLatin1(text, 2, &newSize, &codePoint), Utf8Text::kNotUtf8);
  EXPECT_EQ(newSize, 2u);
  EXPECT_FALSE(LooksLikeUtf8(text, 2));
}

TEST(Utf8Test, EveryIsoLatin1ByteRoundTrips) {
  // Starts at 0x80 because a lone ASCII byte gives kNotUtf8, not kConverted.
  for (int b = 0x80; b <= 0xFF; ++b) {
    char encoded[2];
    ASSERT_EQ(Latin1ByteToUtf8(static_cast<unsigned char>(b), encoded), 2u);
    std::size_t newSize = 0;
    std::uint32_t codePoint = 0;
    // For 0xFC the encoder writes 0xC3 0xBC, and (3 << 6) | 0x3C brings back 0xFC.
    ASSERT_EQ(Utf8ToLatin1(encoded, 2, &newSize, &codePoint), Utf8Text::kConverted) << b;
    EXPECT_EQ(newSize, 1u);
    EXPECT_EQ(static_cast<unsigned char>(encoded[0]), b);
  }
  char one[2];
  EXPECT_EQ(Latin1ByteToUtf8('A', one), 1u);
  EXPECT_EQ(one[0], 'A');
}

}  // namespace
