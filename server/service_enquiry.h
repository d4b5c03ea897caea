#ifndef ZOEKBAAK_SERVER_SERVICE_ENQUIRY_H_
#define ZOEKBAAK_SERVER_SERVICE_ENQUIRY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "server/search_request.h"

class Metrics;
class WorkerDirectories;

// The service's limits for one enquiry.
struct EnquiryLimits {
  std::int32_t timeLimitSeconds = 5;  // given to the enquiry as -e
};

// One listing as the page shows it: the ten fields of the extended export
// (type, area code, local number, initials and prefix, surname, company,
// street, house number, postcode, town) and, with the extra lines, each
// extra line's area code, local number and remarks; all UTF-8, control
// bytes shown as "?".
struct PageListing {
  std::int32_t subscriberId = 0;  // for a link to this listing alone (its card)
  std::string fields[10];
  struct ExtraLine {
    std::string type;  // the display type code: " " ordinary, "f" fax, "m" mobile
    std::string areaCode, localNumber, remarks;
  };
  std::vector<ExtraLine> extraLines;
};

// What an answer is made of.
enum class AnswerForm {
  kJson,  // the API's JSON document (document): -,j's with "typeName" and "e164"
          // beside each number, and "total" and "next" after "truncated"
  kPage,  // typed listings for the page (listings)
  kCard,  // the listings' contact cards (-,v) in document
};

// What one enquiry answered.
struct EnquiryAnswer {
  // 200; 400 for a request the enquiry refuses (an expression too heavy for
  // a name before anything was listed; message its text); 500 when the
  // directory or the handler failed, also on the one more run on a newly
  // opened directory that follows such a failure (logMessage the second
  // failure's text); 503 when the time limit stopped the search before
  // anything was listed. The message is UTF-8.
  int status = 200;
  std::string message;
  // With 500: the failure's own text (which may name a database, a user, a
  // socket), for the service's log; message then says only that the
  // directory cannot be read now.
  std::string logMessage;
  std::string document;               // kJson, kCard
  std::vector<PageListing> listings;  // kPage
  std::uint32_t written = 0; // the listings on this page
  // kPage: the listings of the whole answer, counted up to kPageCountBound;
  // totalExact false when there are more than that (total is then the
  // bound), or when the time or the expression cut the count short.
  std::uint32_t total = 0;
  bool totalExact = true;
  bool more = false;         // more listings after this page, or the search was cut
  bool cutByTime = false;
  // The expression gave up on a name after some listings: its message, for
  // a notice beside them; empty otherwise.
  std::string cutByExpression;
};

// The most listings the page counts for its total: a page past a bigger
// answer says "more than" this.
constexpr std::uint32_t kPageCountBound = 1000;
// The same for the API's "total" (then "relation": "gte"); and the window
// of the answer it pages through: offset + limit at most this, so that the
// directory is read a page at a time by people, not copied. Each listing
// counted past the page is read: the bounds keep a page's cost near its
// own listings'.
constexpr std::uint32_t kApiCountBound = 100;
constexpr std::uint32_t kApiPagingWindow = 1000;

// What a client is told when the directory or its handler failed.
constexpr const char* kDirectoryUnavailable =
    "De gids kan nu niet gelezen worden; probeer het later weer.";

// Runs request's query on the calling worker's directory, the page being
// the request's offset and limit (EnquirySettings), in form. Never raises for
// the enquiry's own faults: each becomes the answer's status and message.
// A failure of the directory or its handler (a broken connection, say)
// drops the worker's Directory and runs the enquiry once more on a new one:
// the enquiry only reads, and nothing of it has reached the client. An
// expression too heavy for a name is the client's: the directory stays.
EnquiryAnswer RunServiceEnquiry(const SearchRequest& request, AnswerForm form,
                                const EnquiryLimits& limits, WorkerDirectories& directories,
                                Metrics& metrics);

// The page's help for an exact name that found nothing: the same request
// with the name as the start of a surname (begins with), case aside.
SearchRequest AsNamePrefix(const SearchRequest& request);

// The ISO-8859-1 text in UTF-8.
std::string Latin1ToUtf8(const char* text);
// text as it is when it is ASCII or well-formed UTF-8, else taken as
// ISO-8859-1 and converted: a message that may quote bytes a client sent.
std::string TextAsUtf8(const char* text);

// True when the calling worker's directory opens and its subscriber table
// can be read; else false with the reason in message.
bool DirectoryOpens(WorkerDirectories& directories, std::string* message);

#endif  // ZOEKBAAK_SERVER_SERVICE_ENQUIRY_H_
