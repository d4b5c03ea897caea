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

// The character sets a listing can be written in. ISO-8859-1 is the stored
// form itself. UTF-8 is the one set that is not one byte per byte: its
// texts keep their stored ISO-8859-1 bytes all the way through the listing
// (so every width and cut is counted in characters) and the output stream
// writes each byte from 0x80 up as its two UTF-8 bytes (see
// OutputStream::SetUtf8Output).
enum class Charset { kAscii, kIso88591, kCp437, kCp850, kUtf8 };

// Everything that one character set is, as one row of the table of sets:
// adding a set adds a row (and its enumerator).
struct CharsetRow {
  Charset charset;
  // The canonical name: "ascii", "iso-8859-1", "cp437", "cp850" or "utf-8".
  const char* name;
  // The other spellings that -a accepts, in lower case, ended by nullptr.
  const char* const* aliases;
  // The console code page (platform::ConsoleOutputCodePage) for which this
  // set is the default; 0 when no console picks it.
  int consoleCodePage;
  // Whether an XML document may be written in it, and the encoding its
  // prolog then declares (nullptr: none, the XML default covers it).
  bool allowedInXml;
  const char* xmlName;
  // How a listing is brought into the set: by this transliteration table,
  // text by text (nullptr: the bytes stay), and, with utf8Stream, by the
  // output stream writing each byte from 0x80 up as two UTF-8 bytes.
  const unsigned char* table;
  bool utf8Stream;
};

// The row of charset.
const CharsetRow& CharsetRowOf(Charset charset);

// The set's canonical name.
const char* CharsetName(Charset charset);

// The set whose canonical name is exactly name (no other spelling); false,
// leaving *charset alone, when there is none.
bool CharsetFromName(const char* name, Charset* charset);

// The set that name, already in lower case, spells: its canonical name or
// one of its aliases, compared whole. False, leaving *charset alone, when
// no set is spelt so.
bool CharsetFromSpelling(const char* name, Charset* charset);

// The default set on a console of codePage: the set whose row names that
// code page, otherwise ASCII.
Charset CharsetForConsole(int codePage);

// The set's transliteration table, or nullptr for ISO-8859-1 and UTF-8.
const unsigned char* CharsetTable(Charset charset);

// Replaces, in place, every byte from 0x80 up of the zero-terminated text by
// its entry in the set's table; the length never changes. Bytes below 0x80
// stay as they are, and so does every byte for ISO-8859-1 and UTF-8.
void Transliterate(char* text, Charset charset);

#endif  // ZOEKBAAK_OUTPUT_CHARSET_H_
