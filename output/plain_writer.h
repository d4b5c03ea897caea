#ifndef ZOEKBAAK_OUTPUT_PLAIN_WRITER_H_
#define ZOEKBAAK_OUTPUT_PLAIN_WRITER_H_


#include "output/listing_values.h"
#include "output/output_stream.h"

// The console listing: one line per subscriber (type code in column 1, the
// joined number in columns 3 to 15, the name from column 16 on, then street
// and town), "..." at its end when the subscriber has info records and
// showInfo is off, and with showInfo one line per info record, whose remark
// and number are joined by a dot leader so that the numbers line up in
// column 68. Always calls info.Next() at least once. Leaves the last line
// open (no newline).
void WritePlainListing(OutputStream& out, const ListingValues& values, InfoLines& info,
                       bool showInfo);

#endif  // ZOEKBAAK_OUTPUT_PLAIN_WRITER_H_
