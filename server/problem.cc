/*
 * Builds the error answers of the API: one function for each kind of problem fixes its status,
 * type and title, and a single writer turns a Problem into JSON. The kinds differ in what the
 * caller supplies: a message, a parameter name, or nothing where the text is the same for every
 * request. Nothing is kept between calls; texts passed in are moved into the result.
 */
#include "server/problem.h"

#include <utility>

#include "output/json_writer.h"
#include "output/output_stream.h"
#include "server/service_enquiry.h"

Problem InvalidParameter(std::string detail, std::string parameter) {
  return {400, "/api/problems/invalid-parameter", "Ongeldige zoekvraag", std::move(detail),
          std::move(parameter)};
}

Problem NoCondition() {
  return {400, "/api/problems/no-condition", "Geen zoekvoorwaarde",
          "Geef ten minste een zoekvoorwaarde: de hele gids wordt niet gegeven", ""};
}

Problem BeyondPagingWindow(std::string parameter) {
  // The bound in the message is taken from kApiPagingWindow, so the text follows when the constant
  // changes.
  return {400, "/api/problems/beyond-paging-window", "Voorbij het bladervenster",
          "offset + limit mag niet meer zijn dan " + std::to_string(kApiPagingWindow) +
              ": verfijn de zoekvraag",
          std::move(parameter)};
}

Problem ExpressionTooHeavy(std::string detail) {
  // The parameter is fixed here, so the caller gives only the message.
  return {400, "/api/problems/expression-too-heavy", "Reguliere expressie te zwaar",
          std::move(detail), "pattern"};
}

Problem TimeLimit(std::string detail) {
  return {503, "/api/problems/time-limit", "Zoeken afgebroken", std::move(detail), ""};
}

Problem TooBusy() {
  return {503, "/api/problems/busy", "Te veel vragen tegelijk",
          "Te veel vragen tegelijk; probeer het zo weer.", ""};
}

Problem DirectoryUnavailable() {
  return {500, "/api/problems/directory-unavailable", "De gids is niet te lezen",
          kDirectoryUnavailable, ""};
}

Problem InternalProblem() {
  return {500, "/api/problems/internal", "Interne fout",
          "Deze vraag kon niet beantwoord worden; probeer het later weer.", ""};
}

Problem NotFound() { return {404, "about:blank", "Not Found", "Niet gevonden", ""}; }

Problem MethodNotAllowed() {
  return {405, "about:blank", "Method Not Allowed", "Alleen GET en HEAD", ""};
}

std::string ProblemDocument(const Problem& p) {
  // The texts are UTF-8 already: the stream writes their bytes as they are,
  // escaped as every JSON string of the service is.
  OutputStream out;
  out.CollectInMemory("het probleem");
  out.PutText("{\"type\": ");
  PutJsonString(out, p.type);
  out.PutText(", \"title\": ");
  PutJsonString(out, p.title);
  out.PutText(", \"status\": ");
  out.PutUnsigned(static_cast<std::uint32_t>(p.status));
  out.PutText(", \"detail\": ");
  PutJsonString(out, p.detail.c_str());
  // An empty parameter leaves the member out instead of writing an empty string: the document of
  // NotFound() ends after "detail".
  if (!p.parameter.empty()) {
    out.PutText(", \"parameter\": ");
    PutJsonString(out, p.parameter.c_str());
  }
  out.PutText("}\n");
  std::size_t size = 0;
  const char* bytes = out.Collected(&size);
  // Copied out by its length, because out ends with this function.
  return std::string(bytes, size);
}
