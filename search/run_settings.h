#ifndef ZOEKBAAK_SEARCH_RUN_SETTINGS_H_
#define ZOEKBAAK_SEARCH_RUN_SETTINGS_H_

#include <cstdint>

#include "output/charset.h"
#include "output/output_stream.h"

// Every setting of one run, filled by ParseCommandLine and read by the search
// driver and the listing code. Texts are not copied: each refers to the
// command-line argument that supplied it.
// At most one of csv, csvExtended, html and xml is set; none means plain text.
//
// The listing goes to the -o file when one was given, else to standard
// output; messages go to the -O file, else to standard error. The two files
// belong to the settings; they are closed by whoever ends the run (or, on the
// way out of an error, by their destructors).
struct RunSettings {
  OutputStream outputFile;          // -o
  OutputStream diagnosticsFile;     // -O
  bool showVersion = false;         // -S
  bool csv = false;                 // -,
  bool csvExtended = false;         // -,,
  bool showWarranty = false;        // -G
  bool showHelp = false;            // -h
  bool showInfo = false;            // -i
  bool quiet = false;               // -q
  bool html = false;                // -,h
  bool xml = false;                 // -,X
  const char* handlerSpec = nullptr;  // -I
  const char* searchName = nullptr;   // -n
  const char* namePrefix = nullptr;   // -b
  const char* soundName = nullptr;    // -f: the name whose sound is searched for
  const char* namePattern = nullptr;  // -d: the expression, then initials after a blank
  const char* streetPrefix = nullptr; // -s, the street part
  const char* townPrefix = nullptr;   // -w
  const char* postcodeFrom = nullptr; // -p: the code, or the start of the range
  const char* postcodeTo = nullptr;   // -p: the end of the range, or none
  std::int32_t housenumber = 0;       // -s or -p: 0 for none
  const char* housenumberPostfix = nullptr;  // -s: after the house number
  const char* globalText = nullptr;   // -g
  Charset charset = Charset::kAscii;  // -a, or the default that the parser picks
  // -r as the stored number-type codes ("t" ordinary, "b" tariff, "f",
  // "x", "p", "m", "g"), or none for every type.
  const char* numberTypes = nullptr;
  const char* searchPhone = nullptr;  // -t
  std::uint32_t maxHits = 0;          // -<digits>; 0: no limit
  std::int32_t expireSeconds = 0;     // -e

  OutputStream& Output() {
    return outputFile.HasFile() ? outputFile : OutputStream::StandardOutput();
  }
  OutputStream& Diagnostics() {
    return diagnosticsFile.HasFile() ? diagnosticsFile : OutputStream::StandardError();
  }
};

#endif  // ZOEKBAAK_SEARCH_RUN_SETTINGS_H_
