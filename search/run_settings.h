#ifndef ZOEKBAAK_SEARCH_RUN_SETTINGS_H_
#define ZOEKBAAK_SEARCH_RUN_SETTINGS_H_

#include <cstdint>

#include "output/charset.h"
#include "output/output_format.h"
#include "output/output_stream.h"

// Every setting of one run, filled by ParseCommandLine and read by the search
// driver and the listing code. Texts are not copied: each refers to the
// command-line argument that supplied it.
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
  const char* outputFileName = nullptr;
  const char* diagnosticsFileName = nullptr;
  bool showVersion = false;         // -S
  bool showWarranty = false;        // -G
  bool showHelp = false;            // -h
  bool showInfo = false;            // -i
  bool quiet = false;               // -q
  OutputFormat format = OutputFormat::kPlain;  // -, -,, -,h -,X
  const char* handlerSpec = nullptr;  // -I
  const char* searchName = nullptr;   // -n
  const char* namePrefix = nullptr;   // -b
  const char* soundName = nullptr;    // -f: the name whose sound is searched for
  const char* namePattern = nullptr;  // -d: the expression, then initials after a blank
  const char* streetPrefix = nullptr; // -s, the street part
  const char* townPrefix = nullptr;   // -w
  const char* postcodeFrom = nullptr; // -p: the code, or the start of the range
  const char* postcodeTo = nullptr;   // -p: the end of the range, or none
  // -s and -p each keep their own house number (0 for none); a listing
  // must have every one that is given.
  std::int32_t streetHousenumber = 0;             // -s
  const char* streetHousenumberPostfix = nullptr; // -s: after the house number
  std::int32_t postcodeHousenumber = 0;           // -p
  const char* globalText = nullptr;   // -g
  Charset charset = Charset::kAscii;  // -a, or the default that the parser picks
  // -r as the stored number-type codes ("t" ordinary, "b" tariff, "f",
  // "x", "p", "m", "g"), or none for every type.
  const char* numberTypes = nullptr;
  const char* searchPhone = nullptr;  // -t
  std::uint32_t maxHits = 0;          // -<digits>; 0: no limit
  std::int32_t expireSeconds = 0;     // -e
  // The arguments are ISO-8859-1 already (a front that converted them
  // itself, and has no console): ParseCommandLine then converts none of
  // them and does not look at the console. Set before ParseCommandLine; the
  // command line never sets it.
  bool argumentsAreLatin1 = false;
  // Paging, for a front that shows an answer a part at a time (no option
  // sets them): the first listingOffset hits are counted but not written,
  // and after them at most listingPage are written (0: no bound); the hits
  // beyond still count against maxHits, so that maxHits one above offset and
  // page tells, as hitLimitReached, whether the answer goes on after the page.
  std::uint32_t listingOffset = 0;
  std::uint32_t listingPage = 0;
  // A front's own streams for the listing and the messages, in place of the
  // -o and -O files and the standard streams; not owned. nullptr: none.
  OutputStream* listingStream = nullptr;
  OutputStream* diagnosticsStream = nullptr;

  // The listing stream: listingStream when set, else the -o file, opened the first time this is asked
  // for, or standard output. Raises "Kan %s niet openen: " with the system's
  // text when the file cannot be opened, and "Kan %s niet openen: dit is het
  // gidsbestand %s" (leaving it as it was) when it is one of the directory's
  // own files, beside the executable or in the second table folder.
  OutputStream& Output();
  // The same for the messages: diagnosticsStream, the -O file, or standard
  // error.
  OutputStream& Diagnostics();
};

#endif  // ZOEKBAAK_SEARCH_RUN_SETTINGS_H_
