#include "cli/command_line.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/fail.h"
#include "search/run_settings.h"
#include "platform/console.h"

namespace {

const char kAscii[] = "ascii";
const char kIso88591[] = "iso-8859-1";
const char kCp437[] = "cp437";
const char kCp850[] = "cp850";

struct CharsetAlias {
  const char* alias;
  const char* canonical;
};

// Tried in this order; only whole texts match.
const CharsetAlias kCharsetAliases[] = {
    {"437", kCp437},           {"850", kCp850},      {"iso 8859 1", kIso88591},
    {"iso88591", kIso88591},   {"iso-8859", kIso88591}, {"iso8859", kIso88591},
    {"iso", kIso88591},        {"a", kAscii},
};

const char* const kCanonicalCharsets[] = {kCp437, kCp850, kIso88591, kAscii};

constexpr std::int64_t kInt32Max = 2147483647;
constexpr std::int64_t kInt32Min = -kInt32Max - 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The white space that may precede the -e number: blank, TAB, LF, VT, FF, CR.
bool IsLeadingSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The hit limit from an option of digits; digits is the argument from its
// second character on. Values beyond the signed 32-bit range read as its maximum.
std::uint32_t ParseHitCount(const char* digits) {
  std::int64_t value = 0;
  const char* p = digits;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > kInt32Max) value = kInt32Max;
  }
  if (value == 0 || *p != '\0') Fail(false, "Ongeldig aantal %s", digits);
  return static_cast<std::uint32_t>(value);
}

// Decimal integer with optional leading white space and sign; the first other
// character ends it, no digits read as 0. Saturates at the signed 32-bit limits.
std::int32_t ParseSeconds(const char* text) {
  const char* p = text;
  while (IsLeadingSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::int64_t value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > kInt32Max + 1) value = kInt32Max + 1;
  }
  if (negative) value = -value;
  if (value > kInt32Max) value = kInt32Max;
  if (value < kInt32Min) value = kInt32Min;
  return static_cast<std::int32_t>(value);
}

std::FILE* OpenForWriting(const char* fileName) {
  std::FILE* file = std::fopen(fileName, "w");
  if (file == nullptr) Fail(true, "Kan %s niet openen: ", fileName);
  return file;
}

// Lower-cases the -a argument in place (A to Z only) and returns its canonical
// set name, or raises "Onbekende uitvoer set %s".
const char* CanonicalCharset(char* argument) {
  for (char* p = argument; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  const char* name = argument;
  for (const CharsetAlias& entry : kCharsetAliases) {
    if (std::strcmp(name, entry.alias) == 0) {
      name = entry.canonical;
      break;
    }
  }
  for (const char* canonical : kCanonicalCharsets) {
    if (std::strcmp(name, canonical) == 0) return canonical;
  }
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

const char* ConsoleCharset() {
  switch (platform::ConsoleOutputCodePage()) {
    case 437: return kCp437;
    case 850: return kCp850;
    default: return kAscii;
  }
}

}  // namespace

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
      case 'O': settings.diagnostics = OpenForWriting(OptionArgument(argc, argv, i)); break;
      case 'S': settings.showVersion = true; break;
      case 'a':
        settings.charset = CanonicalCharset(OptionArgument(argc, argv, i));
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
      case 'n': settings.searchName = OptionArgument(argc, argv, i); break;
      case 'o': settings.output = OpenForWriting(OptionArgument(argc, argv, i)); break;
      case 'q': settings.quiet = true; break;
      case 'r': settings.numberTypes = OptionArgument(argc, argv, i); break;
      case 't': settings.searchPhone = OptionArgument(argc, argv, i); break;
      default: Fail(false, "Ongeldige optie %s", argument);
    }
  }

  if (settings.charset == nullptr) {
    settings.charset = settings.xml ? kIso88591 : ConsoleCharset();
  } else if (charsetFromOption && settings.xml && settings.charset != kIso88591 &&
             settings.charset != kAscii) {
    Fail(false, "Ongeldige uitvoer set %s voor XML uitvoer", settings.charset);
  }
}
