#ifndef ZOEKBAAK_OUTPUT_OUTPUT_FORMAT_H_
#define ZOEKBAAK_OUTPUT_OUTPUT_FORMAT_H_

#include <cstdint>

#include "output/charset.h"
#include "output/listing_values.h"
#include "output/output_stream.h"

// The formats a run's answer can be written in.
enum class OutputFormat { kPlain, kCsv, kCsvExtended, kHtml, kXml, kJson, kVcard };

// How a search ended, for a foot that reports it.
struct AnswerEnd {
  std::uint32_t hits = 0;        // the hits counted, listed or not
  std::uint32_t written = 0;     // the listings given to the sink
  std::uint32_t listed = 0;      // the listings counted, given or not
  bool countBounded = false;     // counting stopped at the settings' countUpTo
  bool hitLimitReached = false;  // the hit limit stopped the search
  bool timeRanOut = false;       // the time of -e stopped the search
  bool morePastPage = false;     // a listing after the page was found
  bool expressionGaveUp = false; // -d's expression was too heavy for a name
  // The search did not run to its end: listings may be missing.
  bool CutShort() const { return hitLimitReached || timeRanOut || morePastPage || expressionGaveUp; }
};

// Everything that one format is, as one row of the table of formats: what it
// writes before the first listing, for each listing and after the last.
// Adding a format adds a row (and its enumerator); the search asks for the
// row once and calls it.
struct OutputFormatRow {
  OutputFormat format;
  // A short name for messages and tests: "plain", "csv", "csv-extended",
  // "html", "xml", "json", "vcard".
  const char* name;
  // Written once before the first listing, in the run's set; nullptr: nothing.
  void (*head)(OutputStream& out, Charset charset);
  // One listing, with showInfo its info lines, leaving the last line open:
  // the caller ends it with "\n" (a format whose lines end with CR LF writes
  // the last line's CR itself). Reads the info records only with showInfo
  // (the plain format always calls Next() at least once).
  void (*listing)(OutputStream& out, const ListingValues& values, InfoLines& info,
                  bool showInfo);
  // Written once after the search, when it ended without an error; nullptr:
  // nothing.
  void (*foot)(OutputStream& out, const AnswerEnd& end);
  // The head declares the document's character set: only the sets whose row
  // allows XML may be chosen, and without -a the set is ISO-8859-1.
  bool declaresXmlEncoding;
  // The document is UTF-8 whatever -a says (JSON text is UTF-8 by
  // definition, and so are the contact cards): the run's set is UTF-8, and
  // -a is ignored.
  bool alwaysUtf8;
};

// The row of format.
const OutputFormatRow& OutputFormatRowOf(OutputFormat format);

#endif  // ZOEKBAAK_OUTPUT_OUTPUT_FORMAT_H_
