#ifndef ZOEKBAAK_SEARCH_WRITE_LISTING_H_
#define ZOEKBAAK_SEARCH_WRITE_LISTING_H_

class OutputStream;
struct OutputFormatRow;
struct RunSettings;
class SubscriberTable;
class InfoTable;
class NameLookups;

// Turns a stored number-type code into the one every format prints, in place:
// "t" becomes a single space, "b" becomes "t", every other code (the empty
// one included) stays. Returns code.
char* DisplayNumberType(char* code);

// Writes one listing of the subscriber on which subscriber is positioned to
// out in format and in the character set the settings choose, and ends it
// with "\n". Street and town come
// from the subscriber's overrides or are looked up through names. The
// number is the subscriber's own, or, when matchingInfo is given and showInfo
// is off, that info record's. infoLines is refiltered on the subscriber and
// walked by the writer for the info lines. All values except the info lines'
// are read before anything is written; a non-numeric field raises the
// conversion error of Table::GetNumber.
// Leaves infoLines filtered on the subscriber.
void WriteListing(const SubscriberTable& subscriber, const InfoTable* matchingInfo,
                  InfoTable& infoLines, NameLookups& names, const RunSettings& settings,
                  const OutputFormatRow& format, OutputStream& out);

#endif  // ZOEKBAAK_SEARCH_WRITE_LISTING_H_
