#ifndef ZOEKBAAK_OUTPUT_CHARSET_H_
#define ZOEKBAAK_OUTPUT_CHARSET_H_

// Output character sets. Directory texts are ISO-8859-1; a transliteration
// table maps each byte from 0x80 up to one output byte (never 0), so a
// transliterated text keeps its length. Bytes below 0x80 pass unchanged.
//
// A table has 97 entries: entries 0..95 for the bytes 0xA0..0xFF, entry 96
// for every byte 0x80..0x9F.
constexpr int kCharsetTableSize = 97;

extern const unsigned char kAsciiCharset[kCharsetTableSize];
extern const unsigned char kCp437Charset[kCharsetTableSize];
extern const unsigned char kCp850Charset[kCharsetTableSize];

// The selection that GetText applies; nullptr passes texts unchanged
// (ISO-8859-1 output). Set once before any table is opened.
extern const unsigned char* OutputCharset;

// 0 selects cp437, 1 cp850, 3 ascii; any other code selects none.
void SelectCharset(int code);

// The SelectCharset code for a canonical set name: "cp437" 0, "cp850" 1,
// "iso-8859-1" 2, anything else 3.
int CharsetCode(const char* canonicalName);

// Copies the zero-terminated source, terminator included, into destination
// through OutputCharset. REQUIRES: destination has room for strlen(source)+1.
void Transliterate(char* destination, const char* source);

#endif  // ZOEKBAAK_OUTPUT_CHARSET_H_
