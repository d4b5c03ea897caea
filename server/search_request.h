#ifndef ZOEKBAAK_SERVER_SEARCH_REQUEST_H_
#define ZOEKBAAK_SERVER_SEARCH_REQUEST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// A search asked for by the page or the API, checked and put in the
// command line's terms. The parameters (each at most once, but types, which
// joins its values):
//   name -n, begins -b, sounds -f, pattern -d, street -s, postcode -p,
//   town -w, types -r, text -g, phone -t, extra (1: -i), limit (-<digits>),
//   offset (the first listings skipped), initials (appended to the name as
//   -n "Surname I" reads it; only with an exact name), match (exact, begins
//   or sounds: which option the name parameter is).
// An empty value counts as not given, as a form sends its empty fields.
// Values are UTF-8 and converted to ISO-8859-1 here; phone numbers as
// people write them lose their separators in the parser, and a leading
// "+31" or "0031" (the Netherlands' country code) becomes the trunk "0".
struct SearchRequest {
  // The values as they came (UTF-8), for the form that shows them again.
  std::string name, match, begins, sounds, initials, pattern, street, postcode, town, types, text, phone;
  bool extra = false;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  // The option arguments, ISO-8859-1, each option with its value attached
  // ("-nJansen"), so that a value can never become an option.
  std::vector<std::string> arguments;
  // True when any search parameter was given.
  bool anySearch = false;
  // The name was given with match exact: the page may retry it as a prefix.
  bool exactName = false;
};

// Reads the parameters. limit defaults to defaultLimit and may be at most
// maxLimit. Raises a FatalError with the message for the client on an
// unknown or repeated parameter, a value that is not UTF-8, a character that
// ISO-8859-1 lacks ("Het teken U+%04X in %s komt niet voor in de gids
// (ISO-8859-1)"), a value longer than its field allows, or a limit or offset
// that is not a number in range.
SearchRequest ReadSearchRequest(const std::vector<QueryParameter>& parameters,
                                std::uint32_t defaultLimit, std::uint32_t maxLimit);

// The query string that asks for request again with another offset: every
// value given, %-encoded (UTF-8), in a fixed order.
std::string QueryWithOffset(const SearchRequest& request, std::uint32_t offset);

#endif  // ZOEKBAAK_SERVER_SEARCH_REQUEST_H_
