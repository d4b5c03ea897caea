#include "cli/command_line.h"

#include <cstdint>
#include <cstring>

#include "base/decimal.h"
#include "base/fail.h"
#include "base/utf8.h"
#include "output/charset.h"
#include "output/output_format.h"
#include "platform/console.h"
#include "search/run_settings.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The hit limit from an option of digits; digits is the argument from its
// second character on. Values beyond the signed 32-bit range read as its maximum.
std::uint32_t ParseHitCount(const char* digits) {
  std::int64_t value = 0;
  const char* end = ReadDecimal(digits, &value);
  std::int32_t count = ClampTo32(value);
  if (count <= 0 || *end != '\0') Fail(false, "Ongeldig aantal %s", digits);
  return static_cast<std::uint32_t>(count);
}

// Decimal integer with optional leading white space and sign; the first other
// character ends it, no digits read as 0. Saturates at the signed 32-bit limits.
// Only a result above 0 is a time.
std::int32_t ParseSeconds(const char* text) {
  std::int64_t value = 0;
  ReadDecimal(text, &value);
  return ClampTo32(value);
}

// Lower-cases the -a argument in place (A to Z only) and returns its set, or
// raises "Onbekende uitvoer set %s".
Charset ChosenCharset(char* argument) {
  for (char* p = argument; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  Charset charset;
  if (CharsetFromSpelling(argument, &charset)) return charset;
  Fail(false, "Onbekende uitvoer set %s", argument);
}

// The -, family: the third character picks the format, any other than
// these the comma-delimited export.
OutputFormat SelectedFormat(char choice) {
  switch (choice) {
    case ',': return OutputFormat::kCsvExtended;
    case 'X': return OutputFormat::kXml;
    case 'h': return OutputFormat::kHtml;
    case 'j': return OutputFormat::kJson;
    default: return OutputFormat::kCsv;
  }
}

// A search argument typed on a UTF-8 terminal, brought into the directory's
// ISO-8859-1 in place (the result is never longer). Bytes that are not UTF-8
// are taken as they are, so an ISO-8859-1 argument keeps working.
void ArgumentToLatin1(char* argument) {
  std::size_t size = std::strlen(argument);
  std::size_t newSize = size;
  std::uint32_t codePoint = 0;
  switch (Utf8ToLatin1(argument, size, &newSize, &codePoint)) {
    case Utf8Text::kConverted: argument[newSize] = '\0'; break;
    case Utf8Text::kNotUtf8: break;
    case Utf8Text::kBeyondLatin1:
      Fail(false, "Het teken U+%04X in %s komt niet voor in de gids (ISO-8859-1)",
           static_cast<unsigned>(codePoint), argument);
  }
}

// The search argument as the directory holds it: from a UTF-8 terminal
// converted to ISO-8859-1, otherwise as typed.
char* SearchArgument(char* argument, int codePage) {
  if (codePage == platform::kUtf8CodePage) ArgumentToLatin1(argument);
  return argument;
}

// The -r letters (Spraak, Fax, teleX, Persoon, Mobiel, Gratis, Tarief)
// turned in place into the stored number-type codes: the letters stay but
// for speech, stored as "t", and tariff, stored as "b". No letter at all is
// an error: an empty set would let no number through.
char* NumberTypeCodes(char* letters) {
  if (letters[0] == '\0') Fail(false, "Geen nummertype opgegeven (sfxpmgt)");
  for (const char* p = letters; *p != '\0'; ++p) {
    if (std::strchr("sfxpmgt", *p) == nullptr) {
      Fail(false, "Onbekend nummertype %c in %s (sfxpmgt)", *p, letters);
    }
  }
  for (char* p = letters; *p != '\0'; ++p) {
    if (*p == 's') {
      *p = 't';
    } else if (*p == 't') {
      *p = 'b';
    }
  }
  return letters;
}

// The house number whose digits start at digits (1 to 99999), with *rest set
// to the first byte after them; raises "Ongeldig huisnummer %s" with the text
// from digits on otherwise.
std::int32_t ReadHousenumber(const char* digits, const char** rest) {
  std::int64_t number = 0;
  *rest = IsDigit(digits[0]) ? ReadDecimal(digits, &number) : digits;
  if (number <= 0 || number > 99999) Fail(false, "Ongeldig huisnummer %s", digits);
  return static_cast<std::int32_t>(number);
}

// Splits "text 12 postfix" in place: the text before the first blank that is
// followed by a digit, the house number and what follows it (blanks around
// it dropped). Without such a blank the whole text is the street.
void SplitHousenumber(char* text, RunSettings& settings) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p != ' ' || !IsDigit(p[1])) continue;
    char* digits = p + 1;
    while (p > text && p[-1] == ' ') --p;
    *p = '\0';
    const char* rest = nullptr;
    settings.streetHousenumber = ReadHousenumber(digits, &rest);
    while (*rest == ' ') ++rest;
    if (*rest != '\0') settings.streetHousenumberPostfix = rest;
    return;
  }
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

const char* SkipBlanks(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

// The longest start of a postcode at p, into code as the directory writes it:
// up to 4 digits and, after exactly 4, up to 2 letters in capitals, blanks
// before the letters left out ("1016 gv" gives "1016GV"). Returns where the
// reading stopped; blanks that no letter follows are not read.
const char* ReadPostcode(const char* p, char (&code)[7]) {
  std::size_t n = 0;
  while (n < 4 && IsDigit(*p)) code[n++] = *p++;
  if (n == 4 && IsLetter(*SkipBlanks(p))) {
    p = SkipBlanks(p);
    for (int letters = 0; letters < 2 && IsLetter(*p); ++letters, ++p) {
      code[n++] = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
    }
  }
  code[n] = '\0';
  return p;
}

// -p: a code ("1016", "1016GV", "1016 gv"), or two non-empty codes joined by
// one "-" (the first not after every code that the second begins), then
// optionally blanks and a house number; blanks around the parts are dropped.
// The codes are written back into text, each zero-terminated, as
// postcodeFrom and postcodeTo. Raises "Ongeldig postcodebereik %s" for a bad
// range, "Ongeldig huisnummer %s" for what follows the blank after the codes
// when it is not a house number, and "Ongeldige postcode %s" for the rest.
void ParsePostcode(char* text, RunSettings& settings) {
  char from[7];
  char to[7] = "";
  const char* end = ReadPostcode(SkipBlanks(text), from);
  const char* next = SkipBlanks(end);
  bool range = *next == '-';
  if (range) {
    end = ReadPostcode(SkipBlanks(next + 1), to);
    next = SkipBlanks(end);
    if (from[0] == '\0' || to[0] == '\0' || std::strncmp(from, to, std::strlen(to)) > 0 ||
        *next == '-') {
      Fail(false, "Ongeldig postcodebereik %s", text);
    }
  }
  std::int32_t housenumber = 0;
  if (*next != '\0') {
    if (*next == '-') Fail(false, "Ongeldig postcodebereik %s", text);
    if (next == end) Fail(false, "Ongeldige postcode %s", text);
    const char* rest = nullptr;
    housenumber = ReadHousenumber(next, &rest);
    if (*SkipBlanks(rest) != '\0') Fail(false, "Ongeldig huisnummer %s", next);
  }
  // Never longer than what was read from text: the first code, a byte for
  // the "-", the second code.
  std::size_t fromLength = std::strlen(from);
  std::memcpy(text, from, fromLength + 1);
  settings.postcodeFrom = text;
  settings.postcodeTo = nullptr;
  if (range) {
    std::memcpy(text + fromLength + 1, to, std::strlen(to) + 1);
    settings.postcodeTo = text + fromLength + 1;
  }
  settings.postcodeHousenumber = housenumber;
}

}  // namespace

char* PhoneDigits(char* phone) {
  char* out = phone;
  for (const char* p = phone; *p != '\0'; ++p) {
    if (std::strchr(" -()/.", *p) == nullptr) *out++ = *p;
  }
  *out = '\0';
  return phone;
}

char* OptionArgument(int argc, char** argv, int& index) {
  char* option = argv[index];
  if (std::strlen(option) > 2) return option + 2;
  if (index + 1 < argc && argv[index + 1][0] != '-') {
    ++index;
    return argv[index];
  }
  Fail(false, "de `%c%c' optie heeft een argument nodig", option[0], option[1]);
}

void ParseCommandLine(RunSettings& settings, int argc, char** argv) {
  bool charsetFromOption = false;
  // Only the last of each search option counts, but each is converted as it
  // comes, so that what is searched for never depends on an argument that a
  // later one replaced.
  // Arguments that are ISO-8859-1 already come from a front that has no
  // console: they are searched as they are, and the console is not probed
  // (which sets the process's locale, and so is for one thread only).
  const int codePage = settings.argumentsAreLatin1 ? 0 : platform::ConsoleOutputCodePage();
  for (int i = 1; i < argc; ++i) {
    char* argument = argv[i];
    if (argument[0] != '-' && argument[0] != '/') Fail(false, "Ongeldige optie %s", argument);
    if (IsDigit(argument[1])) {
      settings.maxHits = ParseHitCount(argument + 1);
      continue;
    }
    switch (argument[1]) {
      case ',': settings.format = SelectedFormat(argument[2]); break;
      case 'G': settings.showWarranty = true; break;
      case 'I': settings.handlerSpec = OptionArgument(argc, argv, i); break;
      case 'O': settings.diagnosticsFileName = OptionArgument(argc, argv, i); break;
      case 'S': settings.showVersion = true; break;
      case 'a':
        settings.charset = ChosenCharset(OptionArgument(argc, argv, i));
        charsetFromOption = true;
        break;
      case 'e': {
        std::int32_t seconds = ParseSeconds(OptionArgument(argc, argv, i));
        if (seconds <= 0) Fail(false, "Foute tijd ingegeven");
        settings.expireSeconds = seconds;
        break;
      }
      case 'h': settings.showHelp = true; break;
      case 'i': settings.showInfo = true; break;
      case 'n': settings.searchName = SearchArgument(OptionArgument(argc, argv, i), codePage); break;
      case 'o': settings.outputFileName = OptionArgument(argc, argv, i); break;
      case 'q': settings.quiet = true; break;
      case 'r': settings.numberTypes = NumberTypeCodes(OptionArgument(argc, argv, i)); break;
      case 'f': settings.soundName = SearchArgument(OptionArgument(argc, argv, i), codePage); break;
      case 'd': settings.namePattern = SearchArgument(OptionArgument(argc, argv, i), codePage); break;
      case 'b': settings.namePrefix = SearchArgument(OptionArgument(argc, argv, i), codePage); break;
      case 'w': settings.townPrefix = SearchArgument(OptionArgument(argc, argv, i), codePage); break;
      case 'g': settings.globalText = SearchArgument(OptionArgument(argc, argv, i), codePage); break;
      case 's': {
        settings.streetHousenumber = 0;
        settings.streetHousenumberPostfix = nullptr;
        char* street = SearchArgument(OptionArgument(argc, argv, i), codePage);
        SplitHousenumber(street, settings);
        settings.streetPrefix = street;
        break;
      }
      case 'p': ParsePostcode(OptionArgument(argc, argv, i), settings); break;
      case 't':
        settings.searchPhone = PhoneDigits(SearchArgument(OptionArgument(argc, argv, i), codePage));
        break;
      default: Fail(false, "Ongeldige optie %s", argument);
    }
  }

  const bool xml = OutputFormatRowOf(settings.format).declaresXmlEncoding;
  if (OutputFormatRowOf(settings.format).alwaysUtf8) {
    settings.charset = Charset::kUtf8;
  } else if (!charsetFromOption) {
    settings.charset = xml ? Charset::kIso88591 : CharsetForConsole(codePage);
  } else if (xml && !CharsetRowOf(settings.charset).allowedInXml) {
    Fail(false, "Ongeldige uitvoer set %s voor XML uitvoer", CharsetName(settings.charset));
  }
}
