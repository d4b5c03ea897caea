#include "cli/command_line.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "base/decimal.h"
#include "base/fail.h"
#include "output/charset.h"
#include "output/output_format.h"
#include "platform/console.h"
#include "cli/run_settings.h"
#include "search/query.h"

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
    case 'v': return OutputFormat::kVcard;
    default: return OutputFormat::kCsv;
  }
}

// A search argument as the directory holds it: from a UTF-8 terminal
// converted to ISO-8859-1, otherwise as typed.
std::string SearchArgument(const char* argument, int codePage) {
  return SearchValue(argument, codePage == platform::kUtf8CodePage ? ValueEncoding::kUtf8OrLatin1
                                                                    : ValueEncoding::kLatin1,
                     argument);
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
  // Only the last of each search option counts, but each is converted as it
  // comes, so that what is searched for never depends on an argument that a
  // later one replaced.
  const int codePage = platform::ConsoleOutputCodePage();
  Query& query = settings.query;
  EnquirySettings& enquiry = settings.enquiry;
  auto search = [&](int& i) { return SearchArgument(OptionArgument(argc, argv, i), codePage); };
  for (int i = 1; i < argc; ++i) {
    char* argument = argv[i];
    if (argument[0] != '-' && argument[0] != '/') Fail(false, "Ongeldige optie %s", argument);
    if (IsDigit(argument[1])) {
      enquiry.maxHits = ParseHitCount(argument + 1);
      continue;
    }
    switch (argument[1]) {
      case ',': enquiry.format = SelectedFormat(argument[2]); break;
      case 'G': settings.showWarranty = true; break;
      case 'I': settings.handlerSpec = OptionArgument(argc, argv, i); break;
      case 'O': settings.diagnosticsFileName = OptionArgument(argc, argv, i); break;
      case 'S': settings.showVersion = true; break;
      case 'a':
        enquiry.charset = ChosenCharset(OptionArgument(argc, argv, i));
        charsetFromOption = true;
        break;
      case 'e': {
        std::int32_t seconds = ParseSeconds(OptionArgument(argc, argv, i));
        if (seconds <= 0) Fail(false, "Foute tijd ingegeven");
        enquiry.timeLimitSeconds = seconds;
        break;
      }
      case 'h': settings.showHelp = true; break;
      case 'i': query.SetExtraLines(true); break;
      case 'n': query.SetName(search(i)); break;
      case 'o': settings.outputFileName = OptionArgument(argc, argv, i); break;
      case 'q': settings.quiet = true; break;
      case 'r': query.SetNumberTypes(OptionArgument(argc, argv, i)); break;
      case 'f': query.SetSoundName(search(i)); break;
      case 'd': query.SetNamePattern(search(i)); break;
      case 'b': query.SetNamePrefix(search(i)); break;
      case 'w': query.SetTown(search(i)); break;
      case 'g': query.SetText(search(i)); break;
      case 's': query.SetStreet(search(i)); break;
      case 'p': query.SetPostcode(OptionArgument(argc, argv, i)); break;
      case 't': query.SetPhone(search(i)); break;
      default: Fail(false, "Ongeldige optie %s", argument);
    }
  }

  const bool xml = OutputFormatRowOf(enquiry.format).declaresXmlEncoding;
  if (OutputFormatRowOf(enquiry.format).alwaysUtf8) {
    enquiry.charset = Charset::kUtf8;
  } else if (!charsetFromOption) {
    enquiry.charset = xml ? Charset::kIso88591 : CharsetForConsole(codePage);
  } else if (xml && !CharsetRowOf(enquiry.charset).allowedInXml) {
    Fail(false, "Ongeldige uitvoer set %s voor XML uitvoer", CharsetName(enquiry.charset));
  }
}
