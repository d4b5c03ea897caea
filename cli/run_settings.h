#ifndef ZOEKBAAK_CLI_RUN_SETTINGS_H_
#define ZOEKBAAK_CLI_RUN_SETTINGS_H_

#include "output/output_stream.h"
#include "search/enquiry_settings.h"
#include "search/query.h"

// Every setting of one run of the command line, filled by ParseCommandLine:
// what to find (query), how the enquiry runs (enquiry), and the program's
// own choices: its files, its fixed texts, the handler.
//
// The listing goes to the -o file when one was given, else to standard
// output; messages go to the -O file, else to standard error. The command line
// only names the files: each is opened (created or emptied) the first time
// Output() or Diagnostics() is asked for it, so that a run that never asks
// leaves the file as it was. The two files belong to the settings; they are
// closed by whoever ends the run (or, on the way out of an error, by their
// destructors).
struct RunSettings {
  OutputStream outputFile;          // -o, once Output() opened it
  OutputStream diagnosticsFile;     // -O, once Diagnostics() opened it
  // -o and -O: the file named last, until Output() or Diagnostics() opens it.
  // They point into argv.
  const char* outputFileName = nullptr;
  const char* diagnosticsFileName = nullptr;
  bool showVersion = false;         // -S
  bool showWarranty = false;        // -G
  bool showHelp = false;            // -h
  bool quiet = false;               // -q
  const char* handlerSpec = nullptr;  // -I, pointing into argv
  Query query;                      // -n -b -f -d -s -p -w -r -g -t -i
  EnquirySettings enquiry;          // -, -,, -,h -,X -,j -a -<digits> -e

  // The listing stream: the -o file, opened the first time this is asked
  // for, or standard output. Raises "Kan %s niet openen: " with the system's
  // text when the file cannot be opened, and "Kan %s niet openen: dit is het
  // gidsbestand %s" (leaving it as it was) when it is one of the directory's
  // own files, beside the executable or in the second table folder.
  OutputStream& Output();
  // The same for the messages: the -O file or standard error.
  OutputStream& Diagnostics();
};

#endif  // ZOEKBAAK_CLI_RUN_SETTINGS_H_
