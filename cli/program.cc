#include "cli/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fail.h"
#include "cli/command_line.h"
#include "cli/run_settings.h"
#include "output/format_sink.h"
#include "output/output_stream.h"
#include "platform/output_file.h"
#include "search/directory.h"
#include "search/run_search.h"

namespace {

void WriteVersion(OutputStream& diagnostics) { diagnostics.PutText("ZoekbaakVersie=0.1\n"); }

void WriteWarranty() {
  OutputStream::StandardOutput().PutText(
      "Voor garantie kunt U zich vervoegen bij de bouvier op de binnenplaats\n");
}

// The help is the program's fixed text, not kept in step with the parser: it
// shows -h as a house number (-h always means help) and leaves utf-8 out of
// -a's sets; the parser is what counts.
void WriteHelp() {
  OutputStream::StandardOutput().PutText(
    "    optie           betekenis\n"
    "---------------- -------------------------------------------------------------\n"
    " -n naam         de naam, eventueel met voorletters gescheiden door spaties\n"
    " -b naam         beginstuk uit de naam\n"
    " -d naam         deelstuk (eerste woord regular expression) uit de naam\n"
    " -f naam         fonetisch zoeken op naam\n"
    " -s straat       beginstuk van de straatnaam, eventueel met huisnummer\n"
    " -h huisnummer   huisnummer (eventueel zonder verbijzondering) (WERKT NOG NIET)\n"
    " -p code[-code]  beginstuk postcode, eventueel vanaf-t/m of met huisnummer\n"
    " -w woonplaats   beginstuk van de woonplaats\n"
    " -t telefoon     telefoonnummer\n"
    " -r sfxpmgt...   Spraak/Fax/teleX/Persoon/Mobiel/Gratis/Tarief (te combineren)\n"
    " -i [info]       zoek naar `info' en/of geef extra abonnee-informatie (WERKT GEDEELTELIJK)\n"
    " -g tekst        zoek globaal in zowel de naam als de informatieregels\n"
    "---------------- --------------------------------------------------------------\n"
    " -I iohandler    data source\n"
    " -`n'            zoek naar niet meer dan `n' hits\n"
    " -e tijd         breek zoeken af (expire) na `tijd' seconden\n"
    " -q              quiet: geen extra programma informatie (WERKT NOG NIET)\n"
    " -o file         uitvoer naar `file' in plaats van naar scherm\n"
    " -, -,,          uitvoer comma-delimited voor export naar database/spreadsheet\n"
    " -,h             uitvoer als HTML tabel voor gebruik in CGI script\n"
    " -,X             uitvoer als XML\n"
    " -a [set]        alleen ASCII, ISO-8859-1, CP437 of CP850 tekens in uitvoer\n"
    "---------------- -------------------------------------------------------------\n"
    " -G              Garantievoorwaarden\n");
}

// Carries out the command line's search: opens the Directory of the settings
// (loading the handler of -I, whose errors come before anything is written),
// runs one Enquiry on it in the chosen format to the -o file (opened once the
// enquiry has checked its start), ends the handler (Finish, then Release)
// once the tables are closed and before the foot, and then reports what cut
// the search short: an expression too heavy for a name as the error, the
// time of -e as its message, returning false. On a failure the enquiry's
// tables are destroyed first; then only the handler's Release runs.
bool RunSearch(RunSettings& settings) {
  Directory directory(settings.handlerSpec);  // -I's load errors come first
  FormatSink sink(settings.enquiry.format, settings.enquiry.charset,
                  [&settings]() -> OutputStream& { return settings.Output(); });
  Enquiry enquiry(directory, settings.query, settings.enquiry, sink);
  enquiry.List();
  // The handler ends before the foot is written; on an error before here the
  // enquiry's tables go first, then the directory releases the handler.
  directory.Finish();
  const AnswerEnd& end = enquiry.End();
  // A document closed over the listings before it, then the error.
  enquiry.RaiseIfExpressionGaveUp();
  if (end.timeRanOut) {
    OutputStream& diagnostics = settings.Diagnostics();
    diagnostics.PutText(TimeRanOutMessage(settings.enquiry.timeLimitSeconds).c_str());
    diagnostics.Put('\n');
    return false;
  }
  return true;
}

// The normal end: everything written reaches its file, and each stream that
// was written to is closed, checked.
void CloseStreams(RunSettings& settings) {
  settings.outputFile.Close();
  OutputStream::StandardOutput().Close();
  settings.diagnosticsFile.Close();
  OutputStream::StandardError().Close();
}

// Where the message of an error goes: the -O file, which an error found
// before anything was written to it opens now. When it cannot be opened, the
// line that says so takes the message's place in message, on standard error,
// as it would have if the file had been opened first.
OutputStream& MessageStream(RunSettings& settings, char (&message)[kErrorTextSize]) {
  try {
    return settings.Diagnostics();
  } catch (const FatalError& error) {
    std::snprintf(message, sizeof message, "%s", error.Text());
    return OutputStream::StandardError();
  }
}

// The way out of an error: what was listed stays, then the one message line.
// Nothing more can be reported when these writes fail.
void ReportFatalError(RunSettings& settings, const char* text) {
  settings.outputFile.CloseQuietly();
  OutputStream::StandardOutput().CloseQuietly();
  // A copy: the error that holds text may end before the line is written.
  char message[kErrorTextSize];
  std::snprintf(message, sizeof message, "%s", text);
  OutputStream& diagnostics = MessageStream(settings, message);
  diagnostics.WriteQuietly(message, std::strlen(message));
  diagnostics.WriteQuietly("\n", 1);
  settings.diagnosticsFile.CloseQuietly();
  OutputStream::StandardError().CloseQuietly();
}

// The settings of the run in progress on this thread, for the report of an
// error that could not be raised for want of memory.
thread_local RunSettings* reportSettings = nullptr;

// The same line as the handler below writes, then the exit status it returns;
// nothing is unwound, which is all that is possible without memory.
void ReportUnraisable(const char* text) {
  ReportFatalError(*reportSettings, text);
  std::exit(1);
}

// Installs ReportUnraisable for the settings of one run, for as long as the
// run lasts.
class UnraisableReportScope {
 public:
  explicit UnraisableReportScope(RunSettings& settings) {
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
  // Before anything is opened, so that no file takes a standard stream's place.
  platform::OpenStandardDescriptors();
  RunSettings settings;
  UnraisableReportScope reportScope(settings);
  // The one place where a FatalError is caught: its text becomes the single
  // line of the run's diagnostics, and the run ends with status 1.
  try {
    ParseCommandLine(settings, argc, argv);
    bool run = true;
    if (settings.showVersion) {
      WriteVersion(settings.Diagnostics());
      run = false;
    }
    if (settings.showWarranty) {
      WriteWarranty();
      run = false;
    }
    if (settings.showHelp) {
      WriteHelp();
      run = false;
    }
    // A search empties the -O file even when it has nothing to say; the -o
    // file is opened by the search itself, once it has checked its start.
    if (run) settings.Diagnostics();
    bool complete = !run || RunSearch(settings);
    CloseStreams(settings);
    return complete ? 0 : kExitCutShort;
  } catch (const FatalError& error) {
    ReportFatalError(settings, error.Text());
    return 1;
  }
}
