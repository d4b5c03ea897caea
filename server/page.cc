/*
 * Builds the whole page in one string, in document order: RenderPage writes the frame and hands
 * that string to the Append helpers, which add their own part at its end. Two requests steer it:
 * the form request fills the boxes and the title, the answered one drives the count and the paging
 * links. Texts from the request and the listings pass through AppendEscapedHtml or EscapeHtml on
 * their way in, while labels, class names and other literals are written as they are. Nothing is
 * kept between calls, and the tables and the style sheet are constants.
 */
#include "server/page.h"

#include <algorithm>
#include <cstdint>

#include "output/listing_values.h"
#include "search/query.h"

namespace {

// The display type codes of a listing's numbers, in words.
struct TypeWord {
  // Compared whole with a listing's type. The ordinary telephone has a single space as its code,
  // so an empty type matches no row.
  const char* code;
  const char* word;
};
// A code that is not in this table is no error: AppendNumber then shows the code itself.
const TypeWord kTypeWords[] = {{" ", "telefoon"}, {"f", "fax"},         {"m", "mobiel"},
                               {"x", "telex"},    {"p", "persoonlijk"}, {"g", "gratis"},
                               {"t", "tarief"}};

// The number-type checkboxes: the letter of -r and its label, in the words
// the listings use.
struct TypeBox {
  // The form value, which is also the letter looked for in the request's types. The ordinary
  // telephone is 's' here but a space in kTypeWords, so the two tables cannot share one key.
  char letter;
  const char* label;
};
const TypeBox kTypes[] = {{'s', "telefoon"}, {'f', "fax"},    {'x', "telex"}, {'p', "persoonlijk"},
                          {'m', "mobiel"},   {'g', "gratis"}, {'t', "tarief"}};

// The form's id: the boxes under "Meer zoekopties" come after the results
// and belong to it by their form attribute.
constexpr const char* kFormId = "zoeken";

// n with a dot between each group of three digits, as Dutch writes counts.
std::string Grouped(std::uint64_t n) {
  // A dot goes before a digit when the number of digits from there to the end is a multiple of
  // three. For 19701 that holds at index 2, with three digits left, which gives "19.701". The test
  // on i keeps 100 from becoming ".100".
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// Appends a text box of the form (under "Meer zoekopties").
void AppendTextInput(std::string& page, const char* name, const char* label,
                     const std::string& value, std::size_t maxLength, const char* extra = "") {
  // The name serves as query parameter, as id and as the label's target, so it must be unique
  // among the ids of the page. The name, label and extra go in unescaped and have to be literals;
  // extra starts with a space because it follows a closing quote directly.
  page += std::string("<p><label for=\"") + name + "\">" + label +
          "</label><input type=\"text\" id=\"" + name + "\" name=\"" + name + "\" form=\"" +
          kFormId + "\" value=\"";
  AppendEscapedHtml(page, value);
  page += "\" maxlength=\"" + std::to_string(maxLength) + "\"" + extra + "></p>\n";
}

// All radios made here share the name "match", so the browser lets one be chosen at a time and
// sends a single value.
void AppendRadio(std::string& page, const char* value, const char* label, bool checked) {
  page += std::string("<label class=\"vink\"><input type=\"radio\" name=\"match\" form=\"") +
          kFormId + "\" value=\"" + value + "\"" + (checked ? " checked" : "") + "> " + label +
          "</label>\n";
}

// Appends one of the two boxes at the top.
void AppendMainBox(std::string& page, const char* name, const char* label,
                   const std::string& value, std::size_t maxLength) {
  // Unlike AppendTextInput this writes no form attribute, because these boxes stand inside the
  // form element itself.
  page += std::string("<div class=\"vak\"><label for=\"") + name + "\">" + label +
          "</label><input type=\"search\" id=\"" + name + "\" name=\"" + name + "\" value=\"";
  AppendEscapedHtml(page, value);
  page += "\" maxlength=\"" + std::to_string(maxLength) +
          "\" enterkeyhint=\"search\" spellcheck=\"false\"></div>\n";
}

// True when a value of the searches under "Meer zoekopties" was given: the
// disclosure is then open, so that what was asked shows.
bool MoreOptionsGiven(const SearchRequest& r) {
  // The two main boxes and the page size are left out on purpose: they do not belong to a search
  // hidden in the disclosure. Pointers spare a copy of each text. A match of "exact" counts as not
  // given, since it is what an empty match means too.
  for (const std::string* value : {&r.name, &r.begins, &r.sounds, &r.initials, &r.pattern,
                                   &r.street, &r.postcode, &r.town, &r.types, &r.text, &r.phone}) {
    if (!value->empty()) return true;
  }
  return r.extra || (!r.match.empty() && r.match != "exact");
}

// The primary boxes, in the form; the form ends there.
void AppendForm(std::string& page, const SearchRequest& r) {
  // The form element is closed before the results are written. Controls further down take part in
  // the submit only through a form attribute with this same id, so the id must stay equal in both
  // places.
  page += std::string("<form id=\"") + kFormId +
          "\" method=\"get\" action=\"/\" accept-charset=\"UTF-8\" role=\"search\" "
          "aria-label=\"Zoeken in de telefoongids\">\n<div class=\"vakken\">\n";
  // One box takes either kind of value, so its length limit is the larger of the two; the smaller
  // one would cut off valid input of the other kind.
  AppendMainBox(page, "q", "Naam, bedrijf of nummer", r.q,
                std::max(query_limits::Surname(), query_limits::Phone()));
  AppendMainBox(page, "where", "Plaats, postcode of straat", r.where,
                std::max(query_limits::Town(), query_limits::Postcode()));
  page += "<div class=\"knop\"><button type=\"submit\">Zoeken</button></div>\n</div>\n</form>\n";
}

// The rest of the searches, under a disclosure after the results.
void AppendMoreOptions(std::string& page, const SearchRequest& r) {
  // An empty match selects "exact", so that a radio is ticked on a fresh page. A value other than
  // the three below leaves them all unticked.
  const std::string match = r.match.empty() ? "exact" : r.match;
  page += std::string("<details class=\"meer\"") + (MoreOptionsGiven(r) ? " open" : "") +
          "><summary>Meer zoekopties</summary>\n";
  AppendTextInput(page, "name", "Achternaam", r.name, query_limits::Surname(),
                  " autocomplete=\"family-name\"");
  page += "<fieldset><legend>Naam zoeken</legend>\n";
  AppendRadio(page, "exact", "precies", match == "exact");
  AppendRadio(page, "begins", "begint met", match == "begins");
  AppendRadio(page, "sounds", "klinkt als", match == "sounds");
  page += "</fieldset>\n";
  AppendTextInput(page, "initials", "Voorletters", r.initials, query_limits::Initials());
  AppendTextInput(page, "street", "Straat en huisnummer", r.street, query_limits::Street());
  AppendTextInput(page, "postcode", "Postcode of bereik (1011-1016)", r.postcode,
                  query_limits::Postcode());
  AppendTextInput(page, "town", "Woonplaats", r.town, query_limits::Town());
  AppendTextInput(page, "phone", "Telefoonnummer", r.phone, query_limits::Phone(),
                  " inputmode=\"tel\"");
  AppendTextInput(page, "text", "Tekst in naam of opmerking", r.text, query_limits::Text());
  AppendTextInput(page, "pattern", "Reguliere expressie op de achternaam", r.pattern,
                  query_limits::Pattern());
  page += "<fieldset><legend>Soorten nummers</legend>\n";
  for (const TypeBox& t : kTypes) {
    // The types are a string of letters: "fm" ticks fax and mobiel. The boxes share one name, so a
    // browser sends a types parameter for each ticked box.
    bool checked = r.types.find(t.letter) != std::string::npos;
    page += std::string("<label class=\"vink\"><input type=\"checkbox\" name=\"types\" form=\"") +
            kFormId + "\" value=\"" + t.letter + "\"" + (checked ? " checked" : "") + "> " +
            t.label + "</label>\n";
  }
  page += "</fieldset>\n";
  // The min and max bind the browser's own check only; a request typed by hand does not pass
  // through them.
  page += std::string("<p><label for=\"limit\">Aantal per bladzijde</label><input type=\"number\" "
                      "id=\"limit\" name=\"limit\" form=\"") +
          kFormId + "\" min=\"1\" max=\"100\" value=\"" + std::to_string(r.limit) + "\"></p>\n";
  // A browser sends nothing for an unticked box, so the absence of this parameter is what says no.
  page += std::string("<p><label class=\"vink\"><input type=\"checkbox\" name=\"extra\" form=\"") +
          kFormId + "\" value=\"1\"" + (r.extra ? " checked" : "") +
          "> met extra nummers en opmerkingen</label></p>\n";
  page += std::string("<p><button type=\"submit\" form=\"") + kFormId +
          "\">Zoeken</button></p>\n</details>\n";
}

// The search in a few words, for the title: the texts asked for, in the
// order of the form.
std::string SearchNamed(const SearchRequest& r) {
  // Empty texts are skipped and the others joined with a comma. Initials have no place of their
  // own: the pointer comparison finds the surname's turn and adds them there, so name "Bakker",
  // initials "P" and town "Delft" give "Bakker P, Delft". Initials without a surname are left out.
  // The result is not escaped; the caller does that.
  std::string named;
  for (const std::string* value : {&r.q, &r.name, &r.begins, &r.sounds, &r.pattern, &r.phone,
                                   &r.text, &r.where, &r.street, &r.postcode, &r.town}) {
    if (value->empty()) continue;
    if (!named.empty()) named += ", ";
    named += *value;
    if (value == &r.name && !r.initials.empty()) named += " " + r.initials;
  }
  return named;
}

// Appends <span class="cls">text</span>, text escaped.
void AppendField(std::string& page, const char* cls, const std::string& text) {
  // Only the text is escaped; the class name must be a literal that is fit for an attribute.
  page += "<span class=\"";
  page += cls;
  page += "\">";
  AppendEscapedHtml(page, text);
  page += "</span>";
}

// The number as a tel: link dials it, from anywhere: digits only, and an
// area code's trunk 0 as the Netherlands' country code (00, the prefix for
// abroad, as +).
std::string Dialable(const std::string& areaCode, const std::string& localNumber) {
  // A Dutch number in E.164 form, by the rule the API's "e164" follows.
  char e164[kE164Size];
  // Both lengths must be below the sizes, which leaves room for the closing null. An empty result
  // means that the rule yields no number for this pair, and the digits are then put together
  // below.
  if (areaCode.size() < kAreaCodeSize && localNumber.size() < kLocalNumberSize &&
      E164Number(e164, areaCode.c_str(), localNumber.c_str())[0] != '\0') {
    return e164;
  }
  std::string area, local;
  for (char c : areaCode) {
    if (c >= '0' && c <= '9') area += c;
  }
  for (char c : localNumber) {
    if (c >= '0' && c <= '9') local += c;
  }
  // "00" has to be tested before "0", since it starts with a 0 as well. Area "0032" with local
  // "12345" gives "+3212345"; the other order would make it "+3103212345". The comparison stops at
  // the end of a shorter text, so an empty area is no problem and leaves just the local digits.
  if (area.compare(0, 2, "00") == 0) return "+" + area.substr(2) + local;
  if (area.compare(0, 1, "0") == 0) return "+31" + area.substr(1) + local;
  return area + local;
}

// Appends the number as printed (area code, "-", local number) as a tel:
// link, and its type in words; nothing for a line without a number.
void AppendNumber(std::string& page, const std::string& type, const std::string& areaCode,
                  const std::string& localNumber) {
  // AppendListing checks this itself for the main number, but passes its extra lines on unchecked,
  // and those may hold a remark alone.
  if (areaCode.empty() && localNumber.empty()) return;
  page += "<a class=\"tel\" href=\"tel:";
  AppendEscapedHtml(page, Dialable(areaCode, localNumber));
  page += "\">";
  // The visible text keeps the printed form, with the dash only between two parts that are both
  // there. The link's target above is made separately by Dialable.
  if (!areaCode.empty()) AppendField(page, "netnummer", areaCode);
  if (!areaCode.empty() && !localNumber.empty()) page += "-";
  if (!localNumber.empty()) AppendField(page, "abonneenummer", localNumber);
  page += "</a>";
  const char* word = nullptr;
  for (const TypeWord& t : kTypeWords) {
    if (type == t.code) word = t.word;
  }
  // A code without a word shows as it is; an empty one not at all.
  if (word != nullptr || !type.empty()) {
    page += " ";
    AppendField(page, "soort", word != nullptr ? word : type);
  }
}

// The house number shows after the street unless it is 0 (a postbus), as
// the listing's street line has it.
bool HouseNumberShown(const std::string& street, const std::string& houseNumber) {
  // Only the part before the first space is compared, so "0" and "0 A" are hidden while "10" and
  // "0a" show. Without a space the find gives npos and the whole text is compared. A number is
  // never shown without a street.
  if (street.empty() || houseNumber.empty()) return false;
  return houseNumber.compare(0, houseNumber.find(' '), "0") != 0;
}

// Appends one listing: its name line, its address line, its number and
// type, its extra lines, and the link to its contact card.
void AppendListing(std::string& page, const PageListing& l) {
  // The position in fields is the only thing that tells these values apart, so this order has to
  // stay equal to the order in which the answer's listings are filled.
  const std::string& type = l.fields[0];
  const std::string& areaCode = l.fields[1];
  const std::string& localNumber = l.fields[2];
  const std::string& initials = l.fields[3];
  const std::string& surname = l.fields[4];
  const std::string& company = l.fields[5];
  const std::string& street = l.fields[6];
  const std::string& houseNumber = l.fields[7];
  const std::string& postcode = l.fields[8];
  const std::string& town = l.fields[9];

  // The name as the card link names it too.
  std::string name = initials;
  if (!initials.empty() && !surname.empty()) name += " ";
  name += surname;
  if (!name.empty() && !company.empty()) name += ", ";
  name += company;

  page += "<li>\n<h3 class=\"naam\">";
  // The heading follows the same joining rules as the plain name above, only with each part in its
  // own span. Change both together, or the heading and the card link will name the listing
  // differently.
  if (!initials.empty()) AppendField(page, "voorletters", initials);
  if (!initials.empty() && !surname.empty()) page += " ";
  if (!surname.empty()) AppendField(page, "achternaam", surname);
  if ((!initials.empty() || !surname.empty()) && !company.empty()) page += ", ";
  if (!company.empty()) AppendField(page, "bedrijf", company);
  // Keeps the heading from being empty for a listing without initials, surname and company.
  if (name.empty()) page += "(zonder naam)";
  page += "</h3>\n";

  // True only when there is a street, so the space before the house number below always has a
  // street in front of it.
  const bool houseNumberShown = HouseNumberShown(street, houseNumber);
  if (!street.empty() || !postcode.empty() || !town.empty()) {
    page += "<p class=\"adres\">";
    if (!street.empty()) AppendField(page, "straat", street);
    if (houseNumberShown) {
      page += " ";
      AppendField(page, "huisnummer", houseNumber);
    }
    // Each separator is written only when something stands on both sides of it: a comma between
    // the street part and the rest, a space between postcode and town. A listing with just a town
    // shows no stray punctuation.
    if (!street.empty() && (!postcode.empty() || !town.empty())) page += ", ";
    if (!postcode.empty()) AppendField(page, "postcode", postcode);
    if (!postcode.empty() && !town.empty()) page += " ";
    if (!town.empty()) AppendField(page, "woonplaats", town);
    page += "</p>\n";
  }

  if (!areaCode.empty() || !localNumber.empty()) {
    page += "<p class=\"nummer\">";
    AppendNumber(page, type, areaCode, localNumber);
    page += "</p>\n";
  }

  if (!l.extraLines.empty()) {
    page += "<ul class=\"extra\">\n";
    for (const PageListing::ExtraLine& extra : l.extraLines) {
      page += "<li>";
      if (!extra.remarks.empty()) AppendField(page, "opmerking", extra.remarks);
      // The space parts a remark from the number after it, and is left out when AppendNumber is
      // going to write nothing.
      if (!extra.remarks.empty() && (!extra.areaCode.empty() || !extra.localNumber.empty())) {
        page += " ";
      }
      AppendNumber(page, extra.type, extra.areaCode, extra.localNumber);
      page += "</li>\n";
    }
    page += "</ul>\n";
  }

  page += "<p class=\"kaart\"><a href=\"/kaart?id=" + std::to_string(l.subscriberId) +
          "\" download>Bewaar als contact";
  // Without this, all card links would read the same to someone who hears them out of context. The
  // class clips the text instead of using display:none, which would hide it from screen readers
  // too.
  if (!name.empty()) {
    page += "<span class=\"verborgen\">: ";
    AppendEscapedHtml(page, name);
    page += "</span>";
  }
  page += "</a></p>\n</li>\n";
}

// The query is escaped because its & signs stand in an attribute. The rel and text are written as
// they are, so callers pass only literals and numbers.
std::string PageLink(const SearchRequest& r, std::uint32_t offset, const std::string& rel,
                     const std::string& text) {
  return "<a href=\"/?" + EscapeHtml(QueryWithOffset(r, offset)) + "\"" +
         (rel.empty() ? "" : " rel=\"" + rel + "\"") + ">" + text + "</a>";
}

// Appends the line that counts the listings: which of how many this page
// shows, or that it shows none.
void AppendCount(std::string& page, const PageContent& c) {
  // Needs an answer that is not null; RenderPage calls this only then.
  const EnquiryAnswer& a = *c.answer;
  const SearchRequest& r = c.answered;
  const bool cut = a.cutByTime || !a.cutByExpression.empty();
  std::string of;
  if (a.totalExact) {
    of = Grouped(a.total);
  } else if (cut) {
    // What was counted before the search stopped: there may be more.
    const std::uint64_t listed = std::uint64_t{r.offset} + a.written;
    // The total may lag behind what this page already proves. With offset 40, 20 listings written
    // and a total of 50, the text says "ten minste 60". The offset is widened to 64 bits before
    // the addition, so the sum does not wrap.
    of = "ten minste " + Grouped(std::max<std::uint64_t>(a.total, listed));
  } else {
    of = "meer dan " + Grouped(a.total);
  }
  page += "<p class=\"aantal\">";
  // Offsets count from 0 and the shown positions from 1: offset 20 with 20 written and an exact
  // total of 19701 reads "21-40 van 19.701". A page with a single listing shows one position
  // instead of a range.
  if (a.written > 0) {
    const std::uint64_t first = std::uint64_t{r.offset} + 1;
    const std::uint64_t last = std::uint64_t{r.offset} + a.written;
    page += Grouped(first);
    if (last != first) page += "-" + Grouped(last);
    page += " van " + of;
  } else if (a.totalExact && a.total == 0) {
    page += "Geen vermeldingen gevonden.";
  } else {
    // Reached when the offset lies past the last listing, for example; the total still tells the
    // reader that there is something to go back to.
    page += "Geen vermeldingen op deze bladzijde; er zijn er " + of + ".";
  }
  page += "</p>\n";
}

// Appends the links to the pages before and after this one; past the end,
// the link to the last page (or, when the total is not known, the first).
void AppendPaging(std::string& page, const PageContent& c) {
  const EnquiryAnswer& a = *c.answer;
  const SearchRequest& r = c.answered;
  std::string links;
  if (a.written == 0) {
    // This return also guards the subtraction below, which would wrap around for a total of 0.
    if (a.total == 0 && a.totalExact) return;
    if (a.totalExact) {
      // Rounds down to the start of the last page, so the page size must not be 0. Total 45 with
      // limit 20 gives 40, labelled "41-45". Total 40 gives 20, labelled "21-40"; without the
      // minus one it would give 40, an empty page. Total 41 gives the single position "41".
      const std::uint32_t last = (a.total - 1) / r.limit * r.limit;
      const std::uint32_t end = std::min(a.total, last + r.limit);
      links = PageLink(r, last, "", "naar de laatste bladzijde (" + Grouped(last + 1) +
                                        (end != last + 1 ? "-" + Grouped(end) : "") + ")");
    } else {
      links = PageLink(r, 0, "", "naar de eerste bladzijde");
    }
  } else {
    if (r.offset > 0) {
      // Going back stops at 0 instead of wrapping below it: with limit 20, offset 30 leads to 10
      // and offset 10 leads to 0.
      std::uint32_t back = r.offset > r.limit ? r.offset - r.limit : 0;
      links += PageLink(r, back, "prev", "vorige " + std::to_string(r.limit));
    }
    // The next page starts after what was really written, not after a full page size, so a page
    // that came out short skips no listing. After a cut by time there is no such link.
    if (a.more && !a.cutByTime) {
      if (!links.empty()) links += " ";
      links += PageLink(r, r.offset + a.written, "next", "volgende " + std::to_string(r.limit));
    }
  }
  if (links.empty()) return;
  page += "<nav class=\"bladeren\" aria-label=\"Bladzijden\">" + links + "</nav>\n";
}

// This goes unescaped into the page's style element, which the policy in page.h permits; a
// separate style sheet would be refused by its default-src 'none'. The selectors rely on the class
// names written by the functions above. On wide screens the entries become a grid of two columns;
// its last row is 1fr so that a long list of extra lines stretches that row and does not push name
// and address apart.
const char kStyle[] =
    "*,::before,::after{box-sizing:border-box}"
    "body{margin:0;font:1rem/1.45 system-ui,-apple-system,\"Segoe UI\",Roboto,sans-serif;"
    "color:#1b1b1b;background:#fff}"
    "a{color:#0645ad}"
    ".overslaan{position:absolute;left:.5rem;top:-4rem;padding:.5rem 1rem;background:#fff;"
    "border:2px solid #1b1b1b}"
    ".overslaan:focus{top:.5rem}"
    "header,main{max-width:50rem;margin:0 auto;padding:0 .75rem}"
    "h1{font-size:1.3rem;margin:.5rem 0 .25rem}"
    "label,legend,summary{font-weight:600}"
    ".vak{margin:0 0 .5rem}"
    ".vak label{display:block;margin-bottom:.1rem}"
    ".vak input{width:100%;font:inherit;padding:.45rem .6rem;border:1px solid #6b6b6b;"
    "border-radius:.3rem}"
    "button{font:inherit;font-weight:600;padding:.5rem 1.4rem;border:0;border-radius:.3rem;"
    "background:#0b5394;color:#fff;cursor:pointer}"
    "h2{font-size:1.15rem;margin:.9rem 0 .2rem}"
    ".aantal,.melding{margin:.2rem 0}"
    ".fout{color:#a00000;font-weight:600;border-left:4px solid #a00000;padding:.2rem .6rem}"
    "ol.vermeldingen{list-style:none;margin:.4rem 0;padding:0}"
    "ol.vermeldingen>li{padding:.55rem 0;border-top:1px solid #d0d0d0}"
    "h3.naam{font-size:1.05rem;margin:0}"
    ".naam,.adres,.opmerking{overflow-wrap:anywhere}"
    ".adres,.nummer,.kaart{margin:0}"
    "a.tel{display:inline-block;padding:.15rem 0;font-weight:600}"
    ".nummer a.tel{font-size:1.15rem}"
    ".soort{color:#555;font-size:.9rem}"
    "ul.extra{list-style:none;margin:.1rem 0 .2rem;padding:0 0 0 .6rem;"
    "border-left:3px solid #ddd}"
    ".extra .opmerking{margin-right:.5rem}"
    ".kaart a{display:inline-block;padding:.15rem 0;font-size:.9rem}"
    ".verborgen{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0);"
    "white-space:nowrap}"
    ".bladeren a{display:inline-block;padding:.4rem .6rem .4rem 0;margin-right:1rem}"
    "details{margin:1rem 0 2rem;border-top:1px solid #d0d0d0;padding-top:.4rem}"
    "summary{cursor:pointer;padding:.4rem 0}"
    "details p{margin:.5rem 0}"
    "details p>label:not(.vink){display:block}"
    "details input[type=text],details input[type=number]{font:inherit;width:100%;max-width:24rem;"
    "padding:.3rem .45rem;border:1px solid #6b6b6b;border-radius:.25rem}"
    "fieldset{border:0;margin:.5rem 0;padding:0}"
    "legend{padding:0}"
    "label.vink{display:inline-flex;align-items:center;gap:.35rem;"
    "margin:.15rem 1.1rem .15rem 0;font-weight:400}"
    "input[type=checkbox],input[type=radio]{width:1.3rem;height:1.3rem;margin:0}"
    "@media (min-width:40rem){"
    "body{font-size:1.05rem}"
    ".vakken{display:flex;gap:.75rem;align-items:flex-end}"
    ".vakken .vak{flex:1;margin:0}"
    "ol.vermeldingen>li{display:grid;grid-template-columns:minmax(0,3fr) minmax(0,2fr);"
    "grid-template-rows:auto auto 1fr;"
    "grid-template-areas:\"naam nummer\" \"adres extra\" \"kaart extra\";column-gap:2rem}"
    "li>.naam{grid-area:naam}li>.adres{grid-area:adres}li>.nummer{grid-area:nummer}"
    "li>.extra{grid-area:extra}li>.kaart{grid-area:kaart;align-self:start}"
    "}";

}  // namespace

// Copies runs of ordinary bytes in one go and breaks off only at a special character: for a<b&c it
// appends a, the entity, b, the entity, and the tail c after the loop. The bytes of a multibyte
// UTF-8 character are all above the ASCII range, so none is mistaken for a special one. The text
// must not point into out, since appending may move out's storage.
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
      // This continues the for loop, not the switch, so an ordinary byte stays in the pending run
      // and entity is never read unset.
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
  // A lower bound, as escaping never shortens a text; with entities the string may still grow.
  out.reserve(text.size());
  AppendEscapedHtml(out, text);
  return out;
}

std::string RenderPage(const PageContent& c) {
  // An error wins over an answer: if both are given, only the error shows. With neither, the
  // section of results and the link to it are left out, and just the two parts of the form remain.
  const bool answered = c.answer != nullptr && c.error.empty();
  const bool results = answered || !c.error.empty();
  std::string page;
  // A rough guess that saves repeated growth; a larger page still fits, as the string grows by
  // itself.
  page.reserve(8192 + (answered ? 1024 * c.answer->listings.size() : 0));
  page +=
      "<!DOCTYPE html>\n"
      "<html lang=\"nl\">\n<head>\n"
      "<meta charset=\"UTF-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>";
  const std::string named = SearchNamed(c.form);
  // The title takes one of four shapes: the site's own line, the search and the site, "Fout: "
  // with both, or "Fout" with the site when the form holds no text to name.
  if (!c.error.empty()) page += named.empty() ? "Fout" : "Fout: ";
  AppendEscapedHtml(page, named);
  page += named.empty() && c.error.empty() ? "Zoekbaak – zoeken in de telefoongids"
                                           : " – Zoekbaak";
  page +=
      "</title>\n"
      "<meta name=\"description\" content=\"Zoek in de telefoongids: op naam, bedrijf of "
      "telefoonnummer, en op plaats, postcode of straat.\">\n"
      "<style>";
  page += kStyle;
  page += "</style>\n</head>\n<body>\n";
  // Placed first in the body so that it is the first stop of the keyboard. The heading it points
  // to has tabindex -1, which lets it take the focus without becoming a tab stop itself.
  if (results) page += "<a class=\"overslaan\" href=\"#resultaten\">Naar de zoekresultaten</a>\n";
  page += "<header><h1>Zoekbaak</h1></header>\n<main>\n";
  AppendForm(page, c.form);
  if (results) {
    page += "<section aria-labelledby=\"resultaten\">\n"
            "<h2 id=\"resultaten\" tabindex=\"-1\">Zoekresultaten</h2>\n";
    // The answer may be null in this branch, so nothing here may touch it. In the other branch it
    // cannot be: results without an error means there is an answer.
    if (!c.error.empty()) {
      page += "<p class=\"fout\" role=\"alert\">" + EscapeHtml(c.error) + "</p>\n";
    } else {
      const EnquiryAnswer& a = *c.answer;
      if (!c.notice.empty()) page += "<p class=\"melding\">" + EscapeHtml(c.notice) + "</p>\n";
      AppendCount(page, c);
      // A cut by time and a cut by the expression are told separately, and both lines can appear.
      // They stand after the count, which words its total as a minimum when it is not exact.
      if (a.cutByTime) {
        page += "<p class=\"melding\">Het zoeken is afgebroken: de tijd was om.</p>\n";
      }
      if (!a.cutByExpression.empty()) {
        page += "<p class=\"melding\">" + EscapeHtml(a.cutByExpression) + "</p>\n";
      }
      if (!a.listings.empty()) {
        page += "<ol class=\"vermeldingen\"";
        // Carries the numbering on from the page before: offset 20 starts the list at 21. The
        // style hides the numbers, but the markup still holds them.
        if (c.answered.offset > 0) {
          page += " start=\"" + std::to_string(c.answered.offset + 1) + "\"";
        }
        page += ">\n";
        for (const PageListing& listing : a.listings) AppendListing(page, listing);
        page += "</ol>\n";
      }
      // The links are built from the answered request, not from the form's values, so they lead
      // through the same search that these listings came from.
      AppendPaging(page, c);
    }
    page += "</section>\n";
  }
  // Written for an error or a fresh page as well, so the further searches can be reached in each
  // state.
  AppendMoreOptions(page, c.form);
  page += "</main>\n</body>\n</html>\n";
  return page;
}
