#ifndef ZOEKBAAK_SEARCH_RUN_SETTINGS_H_
#define ZOEKBAAK_SEARCH_RUN_SETTINGS_H_

#include <cstdint>
#include <cstdio>

// Every setting of one run, filled by ParseCommandLine and read by the search
// driver and the listing code. Texts are not copied: each refers to the
// command-line argument that supplied it, or, for charset, to one of the
// canonical names "ascii", "iso-8859-1", "cp437", "cp850".
// At most one of csv, csvExtended, html and xml is set; none means plain text.
struct RunSettings {
  std::FILE* output = stdout;       // -o
  std::FILE* diagnostics = stderr;  // -O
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
  const char* charset = nullptr;      // -a, or the console default
  const char* numberTypes = nullptr;  // -r
  const char* searchPhone = nullptr;  // -t
  std::uint32_t maxHits = 0;          // -<digits>; 0: no limit
  std::int32_t expireSeconds = 0;     // -e
};

#endif  // ZOEKBAAK_SEARCH_RUN_SETTINGS_H_
