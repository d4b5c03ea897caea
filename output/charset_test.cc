#include "output/charset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/run_program.h"

namespace {

// The reference tables as published for this system: rows A0-AF .. F0-FF.
const unsigned char kAsciiReference[96] = {
    0x20, 0x21, 0x3F, 0x3F, 0x3F, 0x3F, 0x7C, 0x3F, 0x3F, 0x63, 0x3F, 0x3C, 0x3F, 0x2D, 0x72, 0x3F,
    0x3F, 0x3F, 0x32, 0x33, 0x27, 0x75, 0x3F, 0x2E, 0x2C, 0x31, 0x3F, 0x3E, 0x3F, 0x3F, 0x3F, 0x3F,
    0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x3F, 0x43, 0x45, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49,
    0x3F, 0x4E, 0x4F, 0x4F, 0x4F, 0x4F, 0x4F, 0x2A, 0x4F, 0x55, 0x55, 0x55, 0x55, 0x59, 0x3F, 0x73,
    0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x3F, 0x63, 0x65, 0x65, 0x65, 0x65, 0x69, 0x69, 0x69, 0x69,
    0x3F, 0x6E, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x3F, 0x6F, 0x75, 0x75, 0x75, 0x75, 0x79, 0x3F, 0x79,
};

const unsigned char kCp437Reference[96] = {
    0xFF, 0xAD, 0x9B, 0x9C, 0x3F, 0x3F, 0x7C, 0x3F, 0x3F, 0x63, 0xA6, 0xAE, 0xAA, 0x2D, 0x72, 0x3F,
    0xF8, 0xF1, 0xFD, 0x33, 0x27, 0xE6, 0x3F, 0xFA, 0x2C, 0x31, 0xA7, 0xAF, 0xAC, 0xAB, 0x3F, 0xA8,
    0x41, 0x41, 0x41, 0x41, 0x8E, 0x8F, 0x92, 0x80, 0x45, 0x90, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49,
    0x3F, 0x4E, 0x4F, 0x4F, 0x4F, 0x4F, 0x99, 0x2A, 0x4F, 0x55, 0x55, 0x55, 0x9A, 0x59, 0x3F, 0x73,
    0x85, 0xA0, 0x83, 0x61, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0x3F, 0xA4, 0x95, 0xA2, 0x93, 0x6F, 0x94, 0xF6, 0x6F, 0x97, 0xA3, 0x96, 0x81, 0x79, 0x3F, 0x98,
};

// Every ISO-8859-1 byte from 0xA0 to 0xFF, in order.
std::string UpperHalf() {
  std::string bytes;
  for (int b = 0xA0; b <= 0xFF; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// Converts text through glibc's iconv program. With dropUnknown, characters
// the target lacks are left out (-c) instead of stopping the conversion.
ProgramResult RunIconv(const std::string& text, const char* target, bool dropUnknown) {
  ScratchDir dir;
  std::string input = dir.File("latin1.txt");
  if (!WriteFileBytes(input, text)) return ProgramResult{};
  std::string command = std::string("iconv ") + (dropUnknown ? "-c " : "") +
                        "-f ISO-8859-1 -t " + target + " " + ShellQuote(input);
  return RunProgram(command);
}

std::string Transliterated(const std::string& text, Charset charset) {
  std::string out = text;
  Transliterate(out.data(), charset);
  return out;
}

class CharsetTest : public ::testing::Test {};

struct TableCase {
  const char* name;
  Charset charset;
  const unsigned char* table;
};

const TableCase kTables[] = {
    {"cp437", Charset::kCp437, kCp437Charset},
    {"cp850", Charset::kCp850, kCp850Charset},
    {"ascii", Charset::kAscii, kAsciiCharset},
};

const Charset kEverySet[] = {Charset::kAscii, Charset::kIso88591, Charset::kCp437,
                             Charset::kCp850, Charset::kUtf8};

TEST_F(CharsetTest, AsciiTableMatchesReference) {
  for (int i = 0; i < 96; ++i) {
    EXPECT_EQ(kAsciiCharset[i], kAsciiReference[i]) << "input byte 0x" << std::hex << (0xA0 + i);
  }
  EXPECT_EQ(kAsciiCharset[96], '?');
}

TEST_F(CharsetTest, Cp437TableMatchesReference) {
  for (int i = 0; i < 96; ++i) {
    EXPECT_EQ(kCp437Charset[i], kCp437Reference[i]) << "input byte 0x" << std::hex << (0xA0 + i);
  }
  EXPECT_EQ(kCp437Charset[96], '?');
}

// Whatever the tables say, a few entries are fixed by name.
TEST_F(CharsetTest, SpecialEntriesByName) {
  struct Case {
    const char* set;
    const unsigned char* table;
    unsigned char input;
    unsigned char expected;
  };
  const Case kCases[] = {
      {"ascii", kAsciiCharset, 0xE9, 'e'},   // e-acute
      {"cp437", kCp437Charset, 0xE9, 0x82},  // e-acute
      {"cp850", kCp850Charset, 0xE9, 0x82},  // e-acute
      {"cp437", kCp437Charset, 0xA5, '?'},   // yen: in 437 but not used
      {"cp437", kCp437Charset, 0xD1, 'N'},   // N-tilde: in 437 but not used
      {"cp437", kCp437Charset, 0xDF, 's'},   // sharp s: in 437 but not used
      {"cp437", kCp437Charset, 0xC8, 'E'},   // E-grave: not in 437
      {"cp850", kCp850Charset, 0xA0, 0xFF},  // no-break space
      {"cp850", kCp850Charset, 0xC8, 0xD4},  // E-grave
      {"cp850", kCp850Charset, 0xFF, 0x98},  // y-diaeresis
      {"ascii", kAsciiCharset, 0xA0, ' '},
      {"ascii", kAsciiCharset, 0xDF, 's'},
      {"ascii", kAsciiCharset, 0xD7, '*'},   // multiplication sign
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.table[c.input - 0xA0], c.expected)
        << c.set << " input 0x" << std::hex << int{c.input};
  }
}

// Each of the 96 entries is the code page 850 byte of the same character, as
// the system's own converter has it.
TEST_F(CharsetTest, Cp850TableAgreesWithIconv) {
  ProgramResult converted = RunIconv(UpperHalf(), "CP850", false);
  ASSERT_EQ(converted.exitStatus, 0) << "iconv failed: " << converted.err;
  ASSERT_EQ(converted.out.size(), 96u);
  for (int i = 0; i < 96; ++i) {
    EXPECT_EQ(kCp850Charset[i], static_cast<unsigned char>(converted.out[i]))
        << "input byte 0x" << std::hex << (0xA0 + i);
  }
  EXPECT_EQ(kCp850Charset[96], '?');
}

// Independent check of the cp437 rule: a character that code page 437 has
// gets its 437 byte (yen, N-tilde and sharp s excepted), any other the ascii
// replacement.
TEST_F(CharsetTest, Cp437TableFollowsIconvAndAsciiRule) {
  // One character per line; -c leaves the lines of missing characters empty.
  std::string lines;
  for (char c : UpperHalf()) {
    lines += c;
    lines += '\n';
  }
  ProgramResult converted = RunIconv(lines, "CP437", true);
  ASSERT_NE(converted.exitStatus, -1) << converted.err;
  std::size_t pos = 0;
  for (int i = 0; i < 96; ++i) {
    std::size_t end = converted.out.find('\n', pos);
    ASSERT_NE(end, std::string::npos) << "iconv output too short";
    std::string byte = converted.out.substr(pos, end - pos);
    pos = end + 1;
    int input = 0xA0 + i;
    bool excepted = input == 0xA5 || input == 0xD1 || input == 0xDF;
    if (byte.size() == 1 && !excepted) {
      EXPECT_EQ(kCp437Charset[i], static_cast<unsigned char>(byte[0]))
          << "input byte 0x" << std::hex << input << " is in code page 437";
    } else {
      EXPECT_EQ(kCp437Charset[i], kAsciiCharset[i])
          << "input byte 0x" << std::hex << input << " takes the ascii replacement";
    }
  }
}

TEST_F(CharsetTest, NoEntryIsZeroAndAsciiStaysSevenBit) {
  for (const TableCase& t : kTables) {
    for (int i = 0; i < kCharsetTableSize; ++i) {
      EXPECT_NE(t.table[i], 0) << t.name << " entry " << i;
    }
  }
  for (int i = 0; i < kCharsetTableSize; ++i) EXPECT_LT(kAsciiCharset[i], 0x80) << "entry " << i;
}

TEST_F(CharsetTest, TableOfEachSet) {
  for (const TableCase& t : kTables) EXPECT_EQ(CharsetTable(t.charset), t.table) << t.name;
  EXPECT_EQ(CharsetTable(Charset::kIso88591), nullptr);
  EXPECT_EQ(CharsetTable(Charset::kUtf8), nullptr);
}

TEST_F(CharsetTest, CanonicalNames) {
  const Charset kAll[] = {Charset::kAscii, Charset::kIso88591, Charset::kCp437, Charset::kCp850,
                          Charset::kUtf8};
  const char* const kNames[] = {"ascii", "iso-8859-1", "cp437", "cp850", "utf-8"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(CharsetName(kAll[i]), kNames[i]);
    Charset found = Charset::kCp850;
    EXPECT_TRUE(CharsetFromName(kNames[i], &found)) << kNames[i];
    EXPECT_EQ(found, kAll[i]) << kNames[i];
  }
  // Names are compared exactly; nothing is found for another spelling.
  for (const char* other : {"CP437", "iso", "", "asciii", "utf8"}) {
    Charset untouched = Charset::kCp437;
    EXPECT_FALSE(CharsetFromName(other, &untouched)) << other;
    EXPECT_EQ(untouched, Charset::kCp437) << other;
  }
}

TEST_F(CharsetTest, TransliterationPerSet) {
  // A surname with e-acute, a C1 control byte and a 7-bit tail.
  const std::string stored = "Cr\xE9" "ve\x85" "c\xDF" "1~";
  struct Case {
    Charset charset;
    std::string expected;
  };
  const Case kCases[] = {
      {Charset::kIso88591, stored},
      // The stream makes the UTF-8; the texts stay as stored until then.
      {Charset::kUtf8, stored},
      {Charset::kAscii, "Creve?cs1~"},
      {Charset::kCp437, "Cr\x82" "ve?cs1~"},
      {Charset::kCp850, "Cr\x82" "ve?c\xE1" "1~"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Transliterated(stored, c.charset), c.expected) << CharsetName(c.charset);
  }
}

TEST_F(CharsetTest, SevenBitBytesNeverChange) {
  std::string all;
  for (int b = 1; b < 0x80; ++b) all += static_cast<char>(b);
  for (Charset charset : kEverySet) {
    EXPECT_EQ(Transliterated(all, charset), all) << CharsetName(charset);
  }
}

TEST_F(CharsetTest, ControlRangeBecomesQuestionMark) {
  std::string controls;
  for (int b = 0x80; b <= 0x9F; ++b) controls += static_cast<char>(b);
  for (const TableCase& t : kTables) {
    EXPECT_EQ(Transliterated(controls, t.charset), std::string(32, '?')) << t.name;
  }
  EXPECT_EQ(Transliterated(controls, Charset::kIso88591), controls);
}

// Every high byte maps to exactly its table entry, so the length never changes.
TEST_F(CharsetTest, UpperHalfMapsEntryByEntry) {
  const std::string input = UpperHalf();
  for (const TableCase& t : kTables) {
    std::string out = Transliterated(input, t.charset);
    ASSERT_EQ(out.size(), input.size()) << t.name;
    for (int i = 0; i < 96; ++i) {
      EXPECT_EQ(static_cast<unsigned char>(out[i]), t.table[i]) << t.name << " entry " << i;
    }
  }
  EXPECT_EQ(Transliterated(input, Charset::kIso88591), input);
}

TEST_F(CharsetTest, EmptyText) {
  for (Charset charset : kEverySet) {
    EXPECT_EQ(Transliterated("", charset), "") << CharsetName(charset);
  }
}

}  // namespace
