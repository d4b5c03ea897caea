#ifndef ZOEKBAAK_OUTPUT_JSON_WRITER_H_
#define ZOEKBAAK_OUTPUT_JSON_WRITER_H_

#include "output/listing_values.h"
#include "output/output_stream.h"

// The JSON document: one object per enquiry,
//
//   {"subscribers": [
//     {"type": " ", "areaCode": "020", ..., "town": "Amsterdam"}
//   , {...}
//   ], "truncated": false}
//
// with one object per listing holding the ten fields of the extended
// comma-delimited export as strings, and with showInfo an "info" array of
// the subscriber's extra lines ({"areaCode", "localNumber", "remarks"}).
// A search that lists nothing gives {"subscribers": [], "truncated": false}.
// The texts arrive as ISO-8859-1 bytes and are written as UTF-8 by the
// stream (the run's set is always UTF-8 with this format); the writer
// escapes '"' and '\' with a backslash and every control byte as \u00XX,
// so every document written in full is valid JSON.

// The object's start and the array's opening bracket, written once before
// the first listing, leaving the line open.
void WriteJsonHead(OutputStream& out);
// The array's closing bracket, "truncated" (true when the hit limit or the
// time limit stopped the search) and the object's end, then "\n".
void WriteJsonFoot(OutputStream& out, bool truncated);

// One subscriber object and, with showInfo, its "info" array. Reads the info
// records only with showInfo. Whether a comma comes first is told by the
// last byte in out: the head's "[" before the first listing. Leaves the
// object's line open. With numbers (the web service's document) each
// object, the info lines' included, also has "typeName" (NumberTypeWord)
// and "e164" (E164Number), after the keys above.
void WriteJsonListing(OutputStream& out, const ListingValues& values, InfoLines& info,
                      bool showInfo, bool numbers = false);

// Writes text as a JSON string, in its quotes, escaped as above.
void PutJsonString(OutputStream& out, const char* text);

#endif  // ZOEKBAAK_OUTPUT_JSON_WRITER_H_
