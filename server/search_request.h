#ifndef ZOEKBAAK_SERVER_SEARCH_REQUEST_H_
#define ZOEKBAAK_SERVER_SEARCH_REQUEST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/query.h"

// One parameter of a query string, decoded: the name as sent, the value's
// bytes after %XX and '+' (a blank) are undone.
struct QueryParameter {
  std::string name;
  std::string value;
};

// Splits an application/x-www-form-urlencoded query ("a=1&b=x+y") into its
// parameters, in order, empty pieces skipped. Raises "De zoekvraag is niet
// goed gecodeerd: %s" (the piece) for a malformed % escape or a %00.
std::vector<QueryParameter> DecodeQuery(std::string_view query);

// The longest query string accepted (bytes, before decoding).
constexpr std::size_t kMaxQueryLength = 4096;

// A search asked for by the page or the API, read into the search's query.
// The parameters (each at most once, but types, which joins its values):
//   name, begins, sounds, pattern, street, postcode, town, types, text,
//   phone (see Query for how each is read), extra (1: the extra lines),
//   limit and offset (the page), initials (with an exact name only), match
//   (exact, begins or sounds: which search the name parameter is); and the
//   page's two boxes, q (a telephone number as people write it: digits,
//   blanks, - ( ) / . and +, at least one digit; anything else a name) and
//   where (a postcode or range when it starts with a digit, else a town),
//   each read as the parameter it stands for, which may then not be given
//   as well.
// An empty value counts as not given, as a form sends its empty fields.
// Values are UTF-8 and converted to ISO-8859-1 here.
struct SearchRequest {
  // The values as they came (UTF-8), for the form that shows them again.
  std::string name, match, begins, sounds, initials, pattern, street, postcode, town, types, text, phone;
  std::string q, where;
  bool extra = false;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  // What to find, every value checked.
  Query query;
  // True when any search parameter was given.
  bool anySearch = false;
  // The name was given (as name, or as q) with match exact: the page may
  // retry it as a prefix.
  bool exactName = false;
};

// Reads the parameters. limit defaults to defaultLimit and may be at most
// maxLimit. Raises a FatalError with the message for the client (UTF-8, or
// ISO-8859-1 where it quotes a converted value) on an unknown or repeated
// parameter, a value that is not UTF-8, a character that ISO-8859-1 lacks
// ("Het teken U+%04X in %s komt niet voor in de gids (ISO-8859-1)"), a value
// longer than the front allows (query_limits: "De waarde van %s is te lang:
// ten hoogste %zu tekens") or than its field, every value the query refuses
// (a postcode, a number type, a phone without a number, ...), an expression
// that does not compile, or a limit or offset that is not a number in
// range. So every fault of the request is found before the directory is
// asked.
// With parameter, a refusal also sets *parameter to the name of the
// parameter it concerns.
SearchRequest ReadSearchRequest(const std::vector<QueryParameter>& parameters,
                                std::uint32_t defaultLimit, std::uint32_t maxLimit,
                                std::string* parameter = nullptr);

// The query string that asks for request again with another offset: every
// value given, %-encoded (UTF-8), in a fixed order.
std::string QueryWithOffset(const SearchRequest& request, std::uint32_t offset);

#endif  // ZOEKBAAK_SERVER_SEARCH_REQUEST_H_
