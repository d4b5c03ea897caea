#ifndef ZOEKBAAK_SEARCH_WRITE_LISTING_H_
#define ZOEKBAAK_SEARCH_WRITE_LISTING_H_

class ListingSink;
class Query;
class SubscriberTable;
class InfoTable;
class NameLookups;

// Turns a stored number-type code into the one every format prints, in place:
// "t" becomes a single space, "b" becomes "t", every other code (the empty
// one included) stays. Returns code.
char* DisplayNumberType(char* code);

// Gives the sink one listing of the subscriber on which subscriber is
// positioned. Street and town come from the subscriber's overrides or are
// looked up through names. The number is the subscriber's own, or, when
// matchingInfo is given and the query asks for no extra lines, that info
// record's. infoLines is refiltered on the subscriber and walked by the sink
// for the extra lines, with the query's number types. All values except the
// extra lines' are read before the sink is called; a non-numeric field
// raises the conversion error of Table::GetNumber.
// Leaves infoLines filtered on the subscriber.
void WriteListing(const SubscriberTable& subscriber, const InfoTable* matchingInfo,
                  InfoTable& infoLines, NameLookups& names, const Query& query,
                  ListingSink& sink);

#endif  // ZOEKBAAK_SEARCH_WRITE_LISTING_H_
