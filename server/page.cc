#include "server/page.h"

#include <cstdint>

#include "search/query.h"

namespace {

const char* const kColumns[] = {"Soort",  "Netnummer", "Nummer",     "Voorletters", "Achternaam",
                                "Bedrijf", "Straat",   "Huisnummer", "Postcode",    "Woonplaats"};

// The number-type checkboxes: the letter of -r and its label.
struct TypeBox {
  char letter;
  const char* label;
};
const TypeBox kTypes[] = {{'s', "spraak"}, {'f', "fax"},    {'x', "telex"}, {'p', "persoonlijk"},
                          {'m', "mobiel"}, {'g', "gratis"}, {'t', "tarief"}};

std::string TextInput(const char* name, const char* label, const std::string& value,
                      const std::string& extra = "") {
  return std::string("<p><label for=\"") + name + "\">" + label + "</label> <input type=\"text\" id=\"" +
         name + "\" name=\"" + name + "\" value=\"" + EscapeHtml(value) + "\"" + extra + "></p>\n";
}

std::string Radio(const char* value, const char* label, bool checked) {
  return std::string("<label><input type=\"radio\" name=\"match\" value=\"") + value + "\"" +
         (checked ? " checked" : "") + "> " + label + "</label>\n";
}

// The maxlength attribute of a text box: the longest value accepted.
std::string MaxLength(std::size_t (*limit)()) {
  return " maxlength=\"" + std::to_string(limit()) + "\"";
}

std::string Form(const SearchRequest& r) {
  const std::string match = r.match.empty() ? "exact" : r.match;
  std::string form = "<form method=\"get\" action=\"/\" accept-charset=\"UTF-8\">\n";
  form += TextInput("name", "Achternaam", r.name,
                    MaxLength(query_limits::Surname) + " autocomplete=\"family-name\"");
  form += "<fieldset><legend>Achternaam zoeken</legend>\n";
  form += Radio("exact", "precies", match == "exact");
  form += Radio("begins", "begint met", match == "begins");
  form += Radio("sounds", "klinkt als", match == "sounds");
  form += "</fieldset>\n";
  form += TextInput("initials", "Voorletters", r.initials, MaxLength(query_limits::Initials));
  form += TextInput("street", "Straat en huisnummer", r.street, MaxLength(query_limits::Street));
  form += TextInput("postcode", "Postcode of bereik (1011-1016)", r.postcode,
                    MaxLength(query_limits::Postcode));
  form += TextInput("town", "Woonplaats", r.town, MaxLength(query_limits::Town));
  form += TextInput("phone", "Telefoonnummer", r.phone,
                    MaxLength(query_limits::Phone) + " inputmode=\"tel\"");
  form += TextInput("text", "Tekst in naam of opmerking", r.text, MaxLength(query_limits::Text));
  form += TextInput("pattern", "Reguliere expressie op de achternaam", r.pattern,
                    MaxLength(query_limits::Pattern));
  form += "<fieldset><legend>Soorten nummers</legend>\n";
  for (const TypeBox& t : kTypes) {
    bool checked = r.types.find(t.letter) != std::string::npos;
    form += std::string("<label><input type=\"checkbox\" name=\"types\" value=\"") + t.letter +
            "\"" + (checked ? " checked" : "") + "> " + t.label + "</label>\n";
  }
  form += "</fieldset>\n";
  form += "<p><label for=\"limit\">Aantal per bladzijde</label> <input type=\"number\" "
          "id=\"limit\" name=\"limit\" min=\"1\" max=\"100\" value=\"" +
          std::to_string(r.limit) + "\"></p>\n";
  form += std::string("<p><label><input type=\"checkbox\" name=\"extra\" value=\"1\"") +
          (r.extra ? " checked" : "") + "> met extra nummers en opmerkingen</label></p>\n";
  form += "<p><input type=\"submit\" value=\"Zoeken\"></p>\n</form>\n";
  return form;
}

// Appends a table row of cells, each escaped.
template <typename Cells>
void AppendRow(std::string& page, const char* rowStart, const Cells& cells) {
  page += rowStart;
  for (const std::string& cell : cells) {
    page += "<td>";
    AppendEscapedHtml(page, cell);
    page += "</td>";
  }
  page += "</tr>\n";
}

// Appends the table of the listings, a row each and a row for each of its
// extra lines (in the export's columns: "i", the number, the remarks);
// nothing without listings.
void AppendTable(std::string& page, const std::vector<PageListing>& listings) {
  if (listings.empty()) return;
  page += "<div class=\"tabel\">\n<table>\n<thead><tr>";
  for (const char* column : kColumns) {
    page += "<th scope=\"col\">";
    page += column;
    page += "</th>";
  }
  page += "</tr></thead>\n<tbody>\n";
  for (const PageListing& listing : listings) {
    AppendRow(page, "<tr>", listing.fields);
    for (const PageListing::ExtraLine& extra : listing.extraLines) {
      const std::string cells[10] = {"i", extra.areaCode, extra.localNumber, "", extra.remarks,
                                     "",  "",             "",                "", ""};
      AppendRow(page, "<tr class=\"extra\">", cells);
    }
  }
  page += "</tbody>\n</table>\n</div>\n";
}

std::string Paging(const PageContent& c, std::uint32_t written) {
  const SearchRequest& r = c.answered;
  std::string links;
  if (r.offset > 0) {
    std::uint32_t back = r.offset > r.limit ? r.offset - r.limit : 0;
    links += "<a href=\"/?" + EscapeHtml(QueryWithOffset(r, back)) + "\">vorige " +
             std::to_string(r.limit) + "</a> ";
  }
  if (c.answer->more && !c.answer->cutByTime) {
    links += "<a href=\"/?" + EscapeHtml(QueryWithOffset(r, r.offset + written)) +
             "\">volgende " + std::to_string(r.limit) + "</a>";
  }
  return links.empty() ? "" : "<p class=\"bladeren\">" + links + "</p>\n";
}

}  // namespace

void AppendEscapedHtml(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // the start of the bytes not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    out.append(text.data() + plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedHtml(out, text);
  return out;
}

std::string RenderPage(const PageContent& c) {
  std::string page =
      "<!DOCTYPE html>\n"
      "<html lang=\"nl\">\n<head>\n"
      "<meta charset=\"UTF-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Zoekbaak</title>\n"
      "<style>body{font-family:sans-serif;margin:1em 2em;max-width:70em}"
      "table{border-collapse:collapse}td,th{padding:2px 8px;text-align:left;"
      "border:1px solid #999;vertical-align:top}"
      ".tabel{overflow-x:auto;max-width:100%}.fout{color:#a00}"
      "fieldset{border:none;padding:0;margin:0 0 .5em}legend{padding:0}"
      "label{margin-right:1em}input[type=text]{max-width:100%}"
      "tr.extra td{color:#444}"
      "@media (max-width:40em){body{margin:.5em}}</style>\n"
      "</head>\n<body>\n<h1>Zoekbaak</h1>\n";
  if (c.answer != nullptr) page.reserve(4096 + 512 * c.answer->listings.size());
  page += Form(c.form);
  if (!c.error.empty()) {
    page += "<p class=\"fout\" role=\"alert\">" + EscapeHtml(c.error) + "</p>\n";
  }
  if (c.answer != nullptr && c.error.empty()) {
    if (!c.notice.empty()) page += "<p class=\"melding\">" + EscapeHtml(c.notice) + "</p>\n";
    const EnquiryAnswer& a = *c.answer;
    std::uint32_t total = c.answered.offset + a.written;
    std::string count = std::to_string(total) + (total == 1 ? " vermelding" : " vermeldingen");
    if (a.more) count += " of meer";
    if (c.answered.offset > 0 && a.written > 0) {
      count += " (" + std::to_string(c.answered.offset + 1) + " t/m " + std::to_string(total) +
               " getoond)";
    }
    page += "<p class=\"aantal\">" + count + "</p>\n";
    if (a.cutByTime) page += "<p class=\"melding\">Het zoeken is afgebroken: de tijd was om.</p>\n";
    if (!a.cutByExpression.empty()) {
      page += "<p class=\"melding\">" + EscapeHtml(a.cutByExpression) + "</p>\n";
    }
    AppendTable(page, a.listings);
    page += Paging(c, a.written);
  }
  page += "</body>\n</html>\n";
  return page;
}
