#ifndef ZOEKBAAK_SEARCH_RUN_SEARCH_H_
#define ZOEKBAAK_SEARCH_RUN_SEARCH_H_

struct RunSettings;

// Carries out one search: loads the handler (-I), selects the output
// character set, opens the tables, writes the document head, lists every hit
// of the two passes, closes the tables, ends the handler and writes the foot.
// Every failure is a FatalError that passes through; the tables are destroyed
// on the way out and only the handler's Release runs, and no foot is written.
void RunSearch(const RunSettings& settings);

#endif  // ZOEKBAAK_SEARCH_RUN_SEARCH_H_
