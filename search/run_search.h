#ifndef ZOEKBAAK_SEARCH_RUN_SEARCH_H_
#define ZOEKBAAK_SEARCH_RUN_SEARCH_H_

#include <cstdint>

struct RunSettings;

// Carries out one search: loads the handler (-I), opens the tables, writes
// the document head, lists every hit of the two passes (own numbers, then
// extra numbers), closes the tables, ends the handler and writes the foot,
// all to settings.Output(), which it leaves open and unflushed. It asks for
// settings.Output() only once the handler is loaded, the -d expression
// compiled and the tables opened, so that a search refused at its start
// leaves the -o file as it was.
// Every failure is a FatalError that passes through; the tables are destroyed
// on the way out and only the handler's Release runs, and no foot is written.
//
// With expireSeconds (-e) the time is checked before each record is asked
// for, and every few thousand records inside a read that passes over many
// without a hit (ReadStop); once it is up the search stops there: the listings written stay, the
// foot is written, "Zoeken afgebroken na N seconden" goes to the diagnostics
// and RunSearch returns false. Otherwise it returns true.
//
// A -d expression that the library gives up on for a name (too heavy) stops
// the search there in the same way, the foot included; then the error is
// raised ("Reguliere expressie ... te zwaar voor NAME").
bool RunSearch(RunSettings& settings);

// Test seam: while set, -e measures time in milliseconds by clock instead of
// the system's monotonic clock; nullptr restores that. Not thread-safe; normal
// runs never set it.
void SetSearchClockForTesting(std::int64_t (*clock)());

#endif  // ZOEKBAAK_SEARCH_RUN_SEARCH_H_
