#ifndef ZOEKBAAK_OUTPUT_CSV_WRITER_H_
#define ZOEKBAAK_OUTPUT_CSV_WRITER_H_


#include "output/listing_values.h"
#include "output/output_stream.h"

// The comma-delimited export: one row of double-quoted values per
// subscriber, 8 columns (the whole name in one) or, extended, 10 (initials
// with prefix, surname and company apart); with showInfo one row per info
// record, marked "i", of the same width. A double quote inside a value is
// doubled. Reads the info records only with showInfo. Leaves the last row
// open (no newline).
void WriteCsvListing(OutputStream& out, const ListingValues& values, InfoLines& info,
                     bool showInfo, bool extended);

#endif  // ZOEKBAAK_OUTPUT_CSV_WRITER_H_
