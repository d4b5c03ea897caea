#include "cli/program.h"

#include <cstdio>
#include <cstdlib>

#include "cli/command_line.h"
#include "base/fail.h"
#include "search/run_settings.h"
#include "search/run_search.h"

namespace {

// The fixed texts are printf formats written as literals; none holds a "%".
void WriteVersion(std::FILE* diagnostics) { std::fprintf(diagnostics, "ZoekbaakVersie=0.1\n"); }

void WriteWarranty() {
  std::fprintf(stdout, "Voor garantie kunt U zich vervoegen bij de bouvier op de binnenplaats\n");
}

// The help lists options that the parser does not accept (-b, -d, -f, -s, -p,
// -w, -g) and shows -h as a house number; the parser is what counts.
void WriteHelp() {
  std::fprintf(stdout,
    "    optie           betekenis\n"
    "---------------- -------------------------------------------------------------\n"
    " -n naam         de naam, eventueel met voorletters gescheiden door spaties\n"
    " -b naam         beginstuk uit de naam (WERKT NOG NIET)\n"
    " -d naam         deelstuk (eerste woord regular expression) uit de naam (WERKT NOG NIET)\n"
    " -f naam         fonetisch zoeken op naam (WERKT NOG NIET)\n"
    " -s straat       beginstuk van de straatnaam, eventueel met huisnummer (WERKT NOG NIET)\n"
    " -h huisnummer   huisnummer (eventueel zonder verbijzondering) (WERKT NOG NIET)\n"
    " -p code[-code]  beginstuk postcode, eventueel vanaf-t/m of met huisnummer (WERKT NOG NIET)\n"
    " -w woonplaats   beginstuk van de woonplaats (WERKT NOG NIET)\n"
    " -t telefoon     telefoonnummer\n"
    " -r sfxpmgt...   Spraak/Fax/teleX/Persoon/Mobiel/Gratis/Tarief (te combineren) (WERKT NOG NIET)\n"
    " -i [info]       zoek naar `info' en/of geef extra abonnee-informatie (WERKT GEDEELTELIJK)\n"
    " -g tekst        zoek globaal in zowel de naam als de informatieregels (WERKT NOG NIET)\n"
    "---------------- --------------------------------------------------------------\n"
    " -I iohandler    data source\n"
    " -`n'            zoek naar niet meer dan `n' hits\n"
    " -e tijd         breek zoeken af (expire) na `tijd' seconden (WERKT NOG NIET)\n"
    " -q              quiet: geen extra programma informatie (WERKT NOG NIET)\n"
    " -o file         uitvoer naar `file' in plaats van naar scherm\n"
    " -, -,,          uitvoer comma-delimited voor export naar database/spreadsheet\n"
    " -,h             uitvoer als HTML tabel voor gebruik in CGI script\n"
    " -,X             uitvoer als XML\n"
    " -a [set]        alleen ASCII, ISO-8859-1, CP437 of CP850 tekens in uitvoer\n"
    "---------------- -------------------------------------------------------------\n"
    " -G              Garantievoorwaarden\n");
}

// The settings of the run in progress, for the report of an error that could
// not be raised for want of memory.
const RunSettings* reportSettings = nullptr;

// The same line as the handler below writes, then the exit status it returns;
// nothing is unwound, which is all that is possible without memory.
void ReportUnraisable(const char* text) {
  std::fprintf(reportSettings->diagnostics, "%s\n", text);
  std::exit(1);
}

// Installs ReportUnraisable for the settings of one run, for as long as the
// run lasts.
class UnraisableReportScope {
 public:
  explicit UnraisableReportScope(const RunSettings& settings) {
    reportSettings = &settings;
    SetUnraisableReport(ReportUnraisable);
  }
  ~UnraisableReportScope() {
    SetUnraisableReport(nullptr);
    reportSettings = nullptr;
  }
  UnraisableReportScope(const UnraisableReportScope&) = delete;
  UnraisableReportScope& operator=(const UnraisableReportScope&) = delete;
};

}  // namespace

int ProgramEntry(int argc, char** argv) {
  RunSettings settings;
  UnraisableReportScope reportScope(settings);
  // The one place where a FatalError is caught: its text becomes the single
  // line of the run's diagnostics, and the run ends with status 1.
  try {
    ParseCommandLine(settings, argc, argv);
    bool run = true;
    if (settings.showVersion) {
      WriteVersion(settings.diagnostics);
      run = false;
    }
    if (settings.showWarranty) {
      WriteWarranty();
      run = false;
    }
    if (settings.showHelp) {
      WriteHelp();
      return 0;
    }
    if (run) RunSearch(settings);
    return 0;
  } catch (const FatalError& error) {
    std::fprintf(settings.diagnostics, "%s\n", error.Text());
    return 1;
  }
}
