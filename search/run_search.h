#ifndef ZOEKBAAK_SEARCH_RUN_SEARCH_H_
#define ZOEKBAAK_SEARCH_RUN_SEARCH_H_

#include <cstdint>

#include "output/output_format.h"

struct RunSettings;

class Directory;

// One enquiry on an opened directory, with the settings and the output
// streams of settings: List() opens the tables (made from the directory's
// Source()), writes the document head and every hit of the two passes (own
// numbers, then extra numbers), and closes the tables; End() writes the foot.
// Between the two the directory's Finish() may run, as RunSearch does. It
// asks for settings.Output() only once the -d expression is compiled and the
// tables are opened, so that an enquiry refused at its start leaves the -o
// file as it was; it leaves the output open and unflushed.
// Every failure is a FatalError that passes through; destroying the enquiry
// then destroys its tables, and no foot is written.
//
// With expireSeconds (-e) the time is checked before each record is asked
// for, and every few thousand records inside a read that passes over many
// without a hit (ReadStop); once it is up the search stops there: the
// listings written stay, End() writes the foot, "Zoeken afgebroken na N
// seconden" goes to the diagnostics and End() returns false. Otherwise it
// returns true.
//
// A -d expression that the library gives up on for a name (too heavy) stops
// the search there in the same way, the foot included; then End() raises the
// error ("Reguliere expressie ... te zwaar voor NAME").
//
// REQUIRES: the directory and settings outlive the enquiry; List() once, then
// End() once, after List() returned.
//
// Thread-safety: one thread uses an enquiry. Enquiries on several threads
// may run at once, each with its own settings and outputs of its own (-o and
// -O files: standard output and standard error are one for the process), on
// directories of their own or on one shared directory of text files (see
// Directory). A FatalError ends only the enquiry it passes through: nothing
// it leaves behind changes what other enquiries, on this thread or
// another, find or write.
class Enquiry {
 public:
  Enquiry(Directory& directory, RunSettings& settings);
  ~Enquiry();
  Enquiry(const Enquiry&) = delete;
  Enquiry& operator=(const Enquiry&) = delete;

  void List();
  bool End();
  // How the search ended: the hits counted, and whether the hit limit or
  // the time stopped it. REQUIRES: List() returned.
  const AnswerEnd& Outcome() const;

 private:
  struct State;
  State* state_;  // in a CheckedAlloc block, as every block of a search
};

// Carries out the command line's search: opens the Directory of the settings
// (loading the handler of -I, whose errors come before anything is written),
// runs one Enquiry on it, ends the handler (Finish, then Release) once the
// tables are closed and before the foot, and returns what End() returns. On
// a failure the enquiry's tables are destroyed first; then only the
// handler's Release runs.
bool RunSearch(RunSettings& settings);

// Test seam: while set, -e measures time in milliseconds by clock instead of
// the system's monotonic clock; nullptr restores that. Process-wide, for
// every enquiry on every thread: set it only while no enquiry runs; normal
// runs never set it.
void SetSearchClockForTesting(std::int64_t (*clock)());

#endif  // ZOEKBAAK_SEARCH_RUN_SEARCH_H_
