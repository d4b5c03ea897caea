#ifndef ZOEKBAAK_OUTPUT_HTML_WRITER_H_
#define ZOEKBAAK_OUTPUT_HTML_WRITER_H_


#include "output/listing_values.h"
#include "output/output_stream.h"

// The HTML table for a CGI page: a head row of six column titles, one row of
// six cells per subscriber and, with showInfo, one row per info record.
// Directory texts are written with &, <, > and " escaped; an empty street,
// postal code or town shows "&nbsp;".

// The table start and its head row, written once before the first listing.
void WriteHtmlHead(OutputStream& out);
// The table end, written once after the search.
void WriteHtmlFoot(OutputStream& out);

// The subscriber's row and, with showInfo, its info rows. Reads the info
// records only with showInfo. Leaves the last line open (no newline).
void WriteHtmlListing(OutputStream& out, const ListingValues& values, InfoLines& info,
                      bool showInfo);

// The word of the type cell for a display type code: "fax", "gratis",
// "mobiel", "tarief", or "tel" for every other code (the empty one included).
const char* HtmlTypeWord(const char* displayCode);

#endif  // ZOEKBAAK_OUTPUT_HTML_WRITER_H_
