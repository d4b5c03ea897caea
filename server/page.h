#ifndef ZOEKBAAK_SERVER_PAGE_H_
#define ZOEKBAAK_SERVER_PAGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "server/search_request.h"
#include "server/service_enquiry.h"

// The search page: a complete UTF-8 HTML document without scripts. At the
// top two boxes, "Naam, bedrijf of nummer" (q) and "Plaats, postcode of
// straat" (where); then, after a search, the results: the count ("1-20 van
// 19.701"), each listing as an entry of a list (name line, address line,
// the number as a tel: link with its type in words, the extra lines, the
// link to its contact card) and the links to the pages before and after;
// then every other search of the command line under "Meer zoekopties".
struct PageContent {
  SearchRequest form;          // the values the form shows
  std::string error;           // for the role="alert" box; empty: none
  std::string notice;          // a line above the listings (the name's help)
  const EnquiryAnswer* answer = nullptr;  // nullptr: no search yet
  SearchRequest answered;      // the request the answer is for (paging)
};

std::string RenderPage(const PageContent& content);

// Appends text to out with & < > " ' as entities: the one escape of
// everything the page and its links show.
void AppendEscapedHtml(std::string& out, std::string_view text);
// The same, as a new text.
std::string EscapeHtml(std::string_view text);

// The page's security policy, sent with every answer of the service.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; connect-src 'self'";

#endif  // ZOEKBAAK_SERVER_PAGE_H_
