#ifndef ZOEKBAAK_SERVER_PAGE_H_
#define ZOEKBAAK_SERVER_PAGE_H_

#include <string>
#include <string_view>
#include <vector>

#include "server/search_request.h"
#include "server/service_enquiry.h"

// The search page: a complete UTF-8 HTML document without scripts, the form
// with every search of the command line (each box as long as its value may
// be), and the answer's typed listings as a table whose cells are the
// fields of the extended export (-,,), one row a listing and one row each
// extra line.
struct PageContent {
  SearchRequest form;          // the values the form shows
  std::string error;           // for the role="alert" box; empty: none
  std::string notice;          // a line above the table (the name's help)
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
    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'";

#endif  // ZOEKBAAK_SERVER_PAGE_H_
