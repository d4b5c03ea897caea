#ifndef ZOEKBAAK_OUTPUT_XML_WRITER_H_
#define ZOEKBAAK_OUTPUT_XML_WRITER_H_

#include <cstdint>

#include "output/listing_values.h"
#include "output/output_stream.h"

// The XML document: a prolog, an inline DTD, the root element Zoekbaak and
// one subscriber element per listing, whose children are named after the
// directory's fields and written only when their value is present. Every
// document written is well-formed and valid against its own DTD.

// The prolog (naming encoding, such as "ISO-8859-1" or "UTF-8", unless it is
// nullptr), the DTD and the root's start tag, written once before the first
// listing.
void WriteXmlHead(OutputStream& out, const char* encoding);
// The root's end tag, written once after the search.
void WriteXmlFoot(OutputStream& out);

// One subscriber element and, with showInfo, its info elements. Reads the
// info records only with showInfo. Leaves the end tag's line open.
void WriteXmlListing(OutputStream& out, const ListingValues& values, InfoLines& info,
                     bool showInfo);

// Writes nothing for an empty text; otherwise depth tabs, the start tag, the
// text with " & ' < > written as entities (and bytes that XML does not allow,
// the control bytes other than TAB, LF and CR, as "?"), the end tag and "\n".
void WriteTextElement(OutputStream& out, int depth, const char* name, const char* text);
// Writes nothing for 0; otherwise depth tabs and the element with the value
// as an unsigned decimal number, then "\n".
void WriteNumberElement(OutputStream& out, int depth, const char* name, std::int32_t value);

#endif  // ZOEKBAAK_OUTPUT_XML_WRITER_H_
