/*
 * Builds the search page as one string: RenderPage writes the head, the form with its values, then
 * the error or, without one, the answer's count, table and paging links. The answer arrives as
 * export text, which ReadExportField reads a field at a time for two users: AppendTable, which
 * writes cells straight into the page, and ReadExportRows, which returns them as vectors. Text
 * from the request or the listing is escaped on its way into the markup. Nothing is kept between
 * calls.
 */
#include "server/page.h"

#include <cstdint>

namespace {

// Used as headings only: AppendTable does not compare them with a row's fields, so their number
// and order must follow the export's.
const char* const kColumns[] = {"Soort",  "Netnummer", "Nummer",     "Voorletters", "Achternaam",
                                "Bedrijf", "Straat",   "Huisnummer", "Postcode",    "Woonplaats"};

// The number-type checkboxes: the letter of -r and its label.
struct TypeBox {
  char letter;
  const char* label;
};
// Each ticked letter is sent as its own types value and ReadSearchRequest joins them, s and m as
// "sm"; Form then ticks the boxes whose letter it finds. The 7 letters allowed for types just fit
// these seven boxes.
const TypeBox kTypes[] = {{'s', "spraak"}, {'f', "fax"},    {'x', "telex"}, {'p', "persoonlijk"},
                          {'m', "mobiel"}, {'g', "gratis"}, {'t', "tarief"}};

// Only value is escaped, as it can hold typed text; name, label and extra go in as they are and
// must be ready markup, extra with a leading blank.
std::string TextInput(const char* name, const char* label, const std::string& value,
                      const char* extra = "") {
  return std::string("<p><label for=\"") + name + "\">" + label + "</label> <input type=\"text\" id=\"" +
         name + "\" name=\"" + name + "\" value=\"" + EscapeHtml(value) + "\"" + extra + "></p>\n";
}

std::string Radio(const char* value, const char* label, bool checked) {
  return std::string("<label><input type=\"radio\" name=\"match\" value=\"") + value + "\"" +
         (checked ? " checked" : "") + "> " + label + "</label>\n";
}

std::string Form(const SearchRequest& r) {
  // ReadSearchRequest also takes a missing match as exact, so the button checked agrees with the
  // search done.
  const std::string match = r.match.empty() ? "exact" : r.match;
  // accept-charset makes the browser send UTF-8, which ToLatin1 requires. No offset is sent, so a
  // new search starts at its first listing.
  std::string form = "<form method=\"get\" action=\"/\" accept-charset=\"UTF-8\">\n";
  form += TextInput("name", "Achternaam", r.name, " maxlength=\"60\" autocomplete=\"family-name\"");
  form += "<fieldset><legend>Achternaam zoeken</legend>\n";
  form += Radio("exact", "precies", match == "exact");
  form += Radio("begins", "begint met", match == "begins");
  form += Radio("sounds", "klinkt als", match == "sounds");
  form += "</fieldset>\n";
  form += TextInput("initials", "Voorletters", r.initials, " maxlength=\"40\"");
  form += TextInput("street", "Straat en huisnummer", r.street, " maxlength=\"62\"");
  form += TextInput("postcode", "Postcode of bereik (1011-1016)", r.postcode, " maxlength=\"20\"");
  form += TextInput("town", "Woonplaats", r.town, " maxlength=\"50\"");
  form += TextInput("phone", "Telefoonnummer", r.phone, " maxlength=\"40\" inputmode=\"tel\"");
  form += TextInput("text", "Tekst in naam of opmerking", r.text, " maxlength=\"120\"");
  form += TextInput("pattern", "Reguliere expressie op de achternaam", r.pattern,
                    " maxlength=\"255\"");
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

// Appends text, HTML-escaped, to out.
void AppendEscaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // the start of the bytes not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      // This continues the loop, not the switch: a plain byte stays in the run that starts at
      // plain. For a<b the run "a" is appended at the <, then the entity, and with plain at 2 the
      // last append adds "b".
      default: continue;
    }
    out.append(text.data() + plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
}

// The export field that starts at text[*i], unquoted into *field, as
// ReadExportRows reads it; *i is left at the comma, the LF or the end after it.
void ReadExportField(std::string_view text, std::size_t* i, std::string* field) {
  field->clear();
  std::size_t at = *i;
  // Inside quotes a comma or LF is data and a doubled quote stands for one: "a ""b"", c",d gives a
  // "b", c and stops at the comma before d. An unclosed quote takes all the text that is left.
  if (at < text.size() && text[at] == '"') {
    ++at;
    while (at < text.size()) {
      if (text[at] == '"') {
        if (at + 1 < text.size() && text[at + 1] == '"') {
          *field += '"';
          at += 2;
          continue;
        }
        ++at;
        break;
      }
      *field += text[at++];
    }
  }
  // Reads an unquoted field whole; after a closing quote it adds whatever stands before the next
  // comma or LF.
  std::size_t end = at;
  while (end < text.size() && text[end] != ',' && text[end] != '\n') ++end;
  field->append(text.data() + at, end - at);
  *i = end;
}

// Appends the table of the export rows of listing (ReadExportRows' rows),
// each field escaped; nothing for an empty listing.
void AppendTable(std::string& page, std::string_view listing) {
  if (listing.empty()) return;
  page += "<div class=\"tabel\">\n<table>\n<thead><tr>";
  for (const char* column : kColumns) {
    page += "<th scope=\"col\">";
    page += column;
    page += "</th>";
  }
  page += "</tr></thead>\n<tbody>\n";
  std::string field;
  std::size_t i = 0;
  while (i < listing.size()) {
    // The first field is read before the row is opened, because the value i selects the class of
    // an extra line.
    ReadExportField(listing, &i, &field);
    page += field == "i" ? "<tr class=\"extra\">" : "<tr>";
    for (;;) {
      page += "<td>";
      AppendEscaped(page, field);
      page += "</td>";
      // A comma promises another field, even an empty one, so a row that ends in a comma gets an
      // empty last cell.
      if (i >= listing.size() || listing[i] != ',') break;
      ++i;
      ReadExportField(listing, &i, &field);
    }
    if (i < listing.size() && listing[i] == '\n') ++i;
    page += "</tr>\n";
  }
  page += "</tbody>\n</table>\n</div>\n";
}

std::string Paging(const PageContent& c, std::uint32_t written) {
  const SearchRequest& r = c.answered;
  std::string links;
  if (r.offset > 0) {
    // The offsets are unsigned, so this stops at 0 instead of wrapping: with limit 20, offset 50
    // goes back to 30 and offset 10 to 0.
    std::uint32_t back = r.offset > r.limit ? r.offset - r.limit : 0;
    links += "<a href=\"/?" + EscapeHtml(QueryWithOffset(r, back)) + "\">vorige " +
             std::to_string(r.limit) + "</a> ";
  }
  // The next page starts after the listings written, not after limit, so none is skipped when
  // fewer were written. A search cut by time gets no such link.
  if (c.answer->more && !c.answer->cutByTime) {
    links += "<a href=\"/?" + EscapeHtml(QueryWithOffset(r, r.offset + written)) +
             "\">volgende " + std::to_string(r.limit) + "</a>";
  }
  return links.empty() ? "" : "<p class=\"bladeren\">" + links + "</p>\n";
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // These are the five entities of AppendEscaped too; keep both sets the same. With both quotes
  // covered, the result fits in a quoted attribute.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<std::vector<std::string>> ReadExportRows(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::string field;
  std::size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string> row;
    for (;;) {
      ReadExportField(text, &i, &field);
      row.push_back(field);
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    // Stepping over the LF keeps the loop moving, and a final LF adds no row. An empty line
    // between rows does give one, with a single empty field.
    if (i < text.size() && text[i] == '\n') ++i;
    rows.push_back(row);
  }
  return rows;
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
  if (c.answer != nullptr) page.reserve(4096 + 2 * c.answer->listing.size());
  page += Form(c.form);
  if (!c.error.empty()) {
    page += "<p class=\"fout\" role=\"alert\">" + EscapeHtml(c.error) + "</p>\n";
  }
  if (c.answer != nullptr && c.error.empty()) {
    if (!c.notice.empty()) page += "<p class=\"melding\">" + EscapeHtml(c.notice) + "</p>\n";
    const EnquiryAnswer& a = *c.answer;
    // The skipped listings count too: offset 20 with 20 written and more to come reads "40
    // vermeldingen of meer (21 t/m 40 getoond)". With none written the range is left out, as it
    // would run from 21 to 20.
    std::uint32_t total = c.answered.offset + a.written;
    std::string count = std::to_string(total) + (total == 1 ? " vermelding" : " vermeldingen");
    if (a.more) count += " of meer";
    if (c.answered.offset > 0 && a.written > 0) {
      count += " (" + std::to_string(c.answered.offset + 1) + " t/m " + std::to_string(total) +
               " getoond)";
    }
    page += "<p class=\"aantal\">" + count + "</p>\n";
    if (a.cutByTime) page += "<p class=\"melding\">Het zoeken is afgebroken: de tijd was om.</p>\n";
    AppendTable(page, a.listing);
    page += Paging(c, a.written);
  }
  page += "</body>\n</html>\n";
  return page;
}
