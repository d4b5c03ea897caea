#ifndef ZOEKBAAK_SERVER_PROBLEM_H_
#define ZOEKBAAK_SERVER_PROBLEM_H_

#include <string>

// An error of the API as a problem document (application/problem+json):
//   {"type": "/api/problems/invalid-parameter", "title": "...", "status": 400,
//    "detail": "Ongeldige postcode 1016GVX", "parameter": "postcode"}
// type names the kind of problem (a URI reference the API's description
// lists; "about:blank" with the status's own title for 404 and 405), title
// says it in a few words, detail is the program's message for this request,
// parameter the query parameter it concerns (left out when none).
struct Problem {
  int status;
  const char* type;
  const char* title;
  std::string detail;      // UTF-8
  std::string parameter;   // empty: none
};

// The kinds, each with its status, type and title.
Problem InvalidParameter(std::string detail, std::string parameter);
Problem NoCondition();
Problem BeyondPagingWindow(std::string parameter);
Problem ExpressionTooHeavy(std::string detail);
Problem TimeLimit(std::string detail);
Problem TooBusy();
Problem DirectoryUnavailable();
Problem InternalProblem();
Problem NotFound();
Problem MethodNotAllowed();

// The document, in UTF-8 with a final line end.
std::string ProblemDocument(const Problem& problem);

#endif  // ZOEKBAAK_SERVER_PROBLEM_H_
