#include "cli/command_line.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "base/decimal.h"
#include "base/fail.h"
#include "base/utf8.h"
#include "output/charset.h"
#include "output/output_stream.h"
#include "platform/console.h"
#include "platform/executable_path.h"
#include "platform/output_file.h"
#include "search/directory_files.h"
#include "search/run_settings.h"
#include "textstore/table_directories.h"

namespace {

struct CharsetAlias {
  const char* alias;
  Charset charset;
};

// Tried in this order, before the canonical names; only whole texts match.
const CharsetAlias kCharsetAliases[] = {
    {"437", Charset::kCp437},           {"850", Charset::kCp850},
    {"iso 8859 1", Charset::kIso88591}, {"iso88591", Charset::kIso88591},
    {"iso-8859", Charset::kIso88591},   {"iso8859", Charset::kIso88591},
    {"iso", Charset::kIso88591},        {"a", Charset::kAscii},
    {"utf8", Charset::kUtf8},
};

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
std::int32_t ParseSeconds(const char* text) {
  std::int64_t value = 0;
  ReadDecimal(text, &value);
  return ClampTo32(value);
}

// Raises when file is one of the directory's own files, in either place
// where a run looks for it, so that an output file never replaces them.
void RefuseDirectoryFile(const platform::OutputFile& file, const char* fileName) {
  DirectoryFiles files = ListDirectoryFiles();
  for (std::size_t i = 0; i < files.count; ++i) {
    const char* name = files.names[i];
    char path[platform::kPathCapacity];
    char second[platform::kPathCapacity];
    if ((platform::PathBesideExecutable(name, path, sizeof path) && file.IsSameFileAs(path)) ||
        (platform::JoinPath(SecondTableFolder(), name, second, sizeof second) &&
         file.IsSameFileAs(second))) {
      Fail(false, "Kan %s niet openen: dit is het gidsbestand %s", fileName, name);
    }
  }
}

// Opens fileName (creating or emptying it) as the stream's file, after
// closing the file that the stream had, if any.
void OpenForWriting(OutputStream& stream, const char* fileName) {
  platform::OutputFile file;
  if (!file.Open(fileName)) Fail(true, "Kan %s niet openen: ", fileName);
  RefuseDirectoryFile(file, fileName);
  if (!file.Truncate()) Fail(true, "Kan %s niet openen: ", fileName);
  stream.Close();
  stream.Attach(std::move(file), fileName);
}

// Lower-cases the -a argument in place (A to Z only) and returns its set, or
// raises "Onbekende uitvoer set %s".
Charset ChosenCharset(char* argument) {
  for (char* p = argument; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  for (const CharsetAlias& entry : kCharsetAliases) {
    if (std::strcmp(argument, entry.alias) == 0) return entry.charset;
  }
  Charset charset;
  if (CharsetFromName(argument, &charset)) return charset;
  Fail(false, "Onbekende uitvoer set %s", argument);
}

// The -, family: the third character picks the format; the other three clear.
void SelectFormat(RunSettings& settings, char choice) {
  settings.csv = false;
  settings.csvExtended = false;
  settings.html = false;
  settings.xml = false;
  switch (choice) {
    case ',': settings.csvExtended = true; break;
    case 'X': settings.xml = true; break;
    case 'h': settings.html = true; break;
    default: settings.csv = true; break;
  }
}

Charset ConsoleCharset(int codePage) {
  switch (codePage) {
    case 437: return Charset::kCp437;
    case 850: return Charset::kCp850;
    case platform::kUtf8CodePage: return Charset::kUtf8;
    default: return Charset::kAscii;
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
// for speech, stored as "t", and tariff, stored as "b".
char* NumberTypeCodes(char* letters) {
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

// Splits "text 12 postfix" in place: the text before the first blank that is
// followed by a digit, the house number and what follows it (blanks around
// it dropped). Without such a blank the whole text is the street.
void SplitHousenumber(char* text, RunSettings& settings) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p != ' ' || !IsDigit(p[1])) continue;
    char* digits = p + 1;
    while (p > text && p[-1] == ' ') --p;
    *p = '\0';
    std::int64_t number = 0;
    char* rest = const_cast<char*>(ReadDecimal(digits, &number));
    if (number <= 0 || number > 99999) Fail(false, "Ongeldig huisnummer %s", digits);
    settings.housenumber = static_cast<std::int32_t>(number);
    while (*rest == ' ') ++rest;
    if (*rest != '\0') settings.housenumberPostfix = rest;
    return;
  }
}

// -p: "1011", "1011AB", "1011-1018", each optionally with " 12" after it.
// Letters are upper-cased (A to Z), as the directory writes postcodes.
void ParsePostcode(char* text, RunSettings& settings) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  char* blank = std::strchr(text, ' ');
  if (blank != nullptr) {
    *blank = '\0';
    std::int64_t number = 0;
    const char* end = ReadDecimal(blank + 1, &number);
    if (number <= 0 || number > 99999 || *end != '\0') {
      Fail(false, "Ongeldig huisnummer %s", blank + 1);
    }
    settings.housenumber = static_cast<std::int32_t>(number);
  }
  settings.postcodeFrom = text;
  settings.postcodeTo = nullptr;
  char* dash = std::strchr(text, '-');
  if (dash != nullptr) {
    *dash = '\0';
    settings.postcodeTo = dash + 1;
    if (text[0] == '\0' || dash[1] == '\0' || std::strcmp(text, dash + 1) > 0) {
      Fail(false, "Ongeldig postcodebereik %s-%s", text, dash + 1);
    }
  }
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
  // Only the last -n and -t count, but each is converted as it comes, so
  // that what is searched for never depends on an argument that a later one
  // replaced.
  const int codePage = platform::ConsoleOutputCodePage();
  for (int i = 1; i < argc; ++i) {
    char* argument = argv[i];
    if (argument[0] != '-' && argument[0] != '/') Fail(false, "Ongeldige optie %s", argument);
    if (IsDigit(argument[1])) {
      settings.maxHits = ParseHitCount(argument + 1);
      continue;
    }
    switch (argument[1]) {
      case ',': SelectFormat(settings, argument[2]); break;
      case 'G': settings.showWarranty = true; break;
      case 'I': settings.handlerSpec = OptionArgument(argc, argv, i); break;
      case 'O': OpenForWriting(settings.diagnosticsFile, OptionArgument(argc, argv, i)); break;
      case 'S': settings.showVersion = true; break;
      case 'a':
        settings.charset = ChosenCharset(OptionArgument(argc, argv, i));
        charsetFromOption = true;
        break;
      case 'e': {
        std::int32_t seconds = ParseSeconds(OptionArgument(argc, argv, i));
        if (seconds == 0) Fail(false, "Foute tijd ingegeven");
        settings.expireSeconds = seconds;
        break;
      }
      case 'h': settings.showHelp = true; break;
      case 'i': settings.showInfo = true; break;
      case 'n': settings.searchName = SearchArgument(OptionArgument(argc, argv, i), codePage); break;
      case 'o': OpenForWriting(settings.outputFile, OptionArgument(argc, argv, i)); break;
      case 'q': settings.quiet = true; break;
      case 'r': settings.numberTypes = NumberTypeCodes(OptionArgument(argc, argv, i)); break;
      case 'f': settings.soundName = SearchArgument(OptionArgument(argc, argv, i), codePage); break;
      case 'd': settings.namePattern = SearchArgument(OptionArgument(argc, argv, i), codePage); break;
      case 'b': settings.namePrefix = SearchArgument(OptionArgument(argc, argv, i), codePage); break;
      case 'w': settings.townPrefix = SearchArgument(OptionArgument(argc, argv, i), codePage); break;
      case 'g': settings.globalText = SearchArgument(OptionArgument(argc, argv, i), codePage); break;
      case 's': {
        settings.housenumber = 0;
        settings.housenumberPostfix = nullptr;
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

  if (!charsetFromOption) {
    settings.charset = settings.xml ? Charset::kIso88591 : ConsoleCharset(codePage);
  } else if (settings.xml && settings.charset != Charset::kIso88591 &&
             settings.charset != Charset::kAscii && settings.charset != Charset::kUtf8) {
    Fail(false, "Ongeldige uitvoer set %s voor XML uitvoer", CharsetName(settings.charset));
  }
}
