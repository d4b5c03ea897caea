#ifndef ZOEKBAAK_OUTPUT_VCARD_WRITER_H_
#define ZOEKBAAK_OUTPUT_VCARD_WRITER_H_

#include <cstddef>

#include "output/listing_values.h"
#include "output/output_stream.h"

// The contact cards (-,v): each listing becomes one vCard of version 3.0
// (RFC 2426, with the line syntax of RFC 2425), so that the listings can be
// taken into a phone's or a mail program's address book:
//
//   BEGIN:VCARD
//   VERSION:3.0
//   N:Jansen;P.W.;;;
//   FN:P.W. Jansen
//   ORG:Jansen Schoenen
//   ADR;TYPE=work:;;Kalverstraat 92 A;Amsterdam;;1012SN;Nederland
//   TEL;TYPE=voice:+31 20 6242222
//   TEL;TYPE=fax:+31 20 6242223
//   TEL;TYPE=voice:+31 20 6242224
//   NOTE:fax\nOpen ma t/m za 9.00-18.00 uur\nMagazijn
//   UID:urn:zoekbaak:subscriber:2
//   END:VCARD
//
// Why 3.0 and not the newer 4.0 (RFC 6350): the importers of the phones,
// Android's contacts app and iOS, read 3.0 cards reliably, while several
// Android versions do not import 4.0 cards at all.
//
// The properties, in this order:
// - N: the family name is the prefix and the surname, as Dutch cards have
//   it ("van der Berg"), the given name the initials: N:van der Berg;P.W.;;;
// - FN: the name as the listings show it (initials, prefix, surname); a
//   listing without a surname is named by its company, and one without
//   either by its initials and prefix.
// - ORG: the company, when there is one.
// - ADR: the street line (street, house number and postfix, as the
//   listings show it), the town, the postcode and the country Nederland;
//   TYPE=work when the listing names a company, TYPE=home otherwise. None
//   when street, town and postcode are all empty.
// - TEL: the number listed and, with showInfo, the number of each extra
//   line that has one. TYPE by the number type shown: fax for "f", cell for
//   "m", voice for every other. A number is written in its international
//   form with blanks, as people write it, never as printed in the
//   listings: the trunk 0 that begins every Dutch number gives way to the
//   country code, and the area code and the local number stay apart
//   (020-6241111 is +31 20 6241111, 06-12121212 is +31 6 12121212). A
//   number that does not begin with a 0 followed by a digit from 1 to 9,
//   which no Dutch number does, has no such form and is written as printed.
// - NOTE: with showInfo, the remarks of the extra lines that have any, one
//   per line of the note (parted by the escaped newline \n); none without.
// - UID: urn:zoekbaak:subscriber: and the subscriber's key.
//
// The syntax the cards keep, as the standard requires:
// - Every line ends with CR LF. The listing leaves its last line open for
//   the caller's "\n", as every format's does: it ends with "END:VCARD\r",
//   so that the caller's "\n" completes the last CR LF and every card the
//   caller has ended is whole.
// - A content line longer than 75 octets is folded: CR LF and a blank go
//   before the piece that would take the line past 75 octets, so no line
//   holds more than 75, a continuation's blank included. Octets count as
//   the cards leave the stream, in UTF-8: the texts are ISO-8859-1 and each
//   byte from 0x80 up becomes two octets, whether the stream converts as it
//   writes or its output is converted afterwards (the chunks of the
//   threaded listing). A fold never falls inside a character or an escape.
// - In a value a backslash, a comma and a semicolon are escaped with a
//   backslash and a newline (LF) is written as \n, inside each component
//   of a structured value (N, ADR) alike, the components parted by bare ";".
//   Every other control byte (1 to 31, CR and TAB among them) and DEL,
//   which a content line may not hold, is written as "?".
// The cards are UTF-8 whatever -a says (the format's row is alwaysUtf8),
// and there is neither a head nor a foot: a search that finds nothing
// writes nothing.

// One card, as above. Reads the info records only with showInfo.
void WriteVcardListing(OutputStream& out, const ListingValues& values, InfoLines& info,
                       bool showInfo);

// One content line: name as it is (the property, its parameters and the
// colon, in ASCII), then count values escaped as above and parted by ";",
// folded as above, and CR LF.
void PutVcardLine(OutputStream& out, const char* name, const char* const* values,
                  std::size_t count);

#endif  // ZOEKBAAK_OUTPUT_VCARD_WRITER_H_
