#include "server/search_request.h"

#include <cstring>

#include <iterator>

#include "base/fail.h"
#include "search/query.h"
#include "search/run_search.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void BadEncoding(std::string_view piece) {
  // The piece is a view without a closing NUL, so its length is passed as the precision of %.*s.
  Fail(false, "De zoekvraag is niet goed gecodeerd: %.*s", static_cast<int>(piece.size()),
       piece.data());
}

std::string FormDecode(std::string_view text, std::string_view piece) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Two digits must follow the %: in "%4" i + 2 is 2, the size, so it is refused, while "%41"
      // has size 3 and passes.
      if (i + 2 >= text.size()) BadEncoding(piece);
      int h = HexValue(text[i + 1]);
      int l = HexValue(text[i + 2]);
      if (h < 0 || l < 0 || (h == 0 && l == 0)) BadEncoding(piece);
      // Each escape is undone once: %C3 gives 12 * 16 + 3 = 195, and %2B gives a plus that is not
      // then read as a blank.
      out += static_cast<char>(h * 16 + l);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The longest value of each text parameter, in ISO-8859-1 bytes: the width
// of the field it is compared with, from the schema.
struct TextParameter {
  const char* name;
  std::size_t (*maxLength)();
};
constexpr TextParameter kTextParameters[] = {
    {"name", query_limits::Surname},       {"begins", query_limits::Surname},
    {"sounds", query_limits::Surname},     {"initials", query_limits::Initials},
    {"pattern", query_limits::Pattern},    {"street", query_limits::Street},
    {"postcode", query_limits::Postcode},  {"town", query_limits::Town},
    {"types", query_limits::NumberTypes},  {"text", query_limits::Text},
    {"phone", query_limits::Phone},
};

// A value of nothing but blanks and no-break spaces (UTF-8), which the query
// would read as empty: not given, as an empty field.
bool IsBlank(const std::string& value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == ' ') continue;
    if (value.compare(i, 2, "\xC2\xA0") == 0) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

std::uint32_t ReadCount(const char* parameter, const std::string& value, std::uint32_t least,
                        std::uint32_t most) {
  std::uint64_t n = 0;
  // At most ten digits are accepted, which n holds without overflow. For other input the loop
  // still computes a number, 122 for "5x", but digits is false by then and the value is refused
  // whatever n is.
  bool digits = !value.empty() && value.size() <= 10;
  for (char c : value) {
    if (c < '0' || c > '9') digits = false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (!digits || n < least || n > most) {
    Fail(false, "Ongeldige waarde %s voor %s (een getal van %u tot en met %u)", value.c_str(),
         parameter, static_cast<unsigned>(least), static_cast<unsigned>(most));
  }
  return static_cast<std::uint32_t>(n);
}

const char* kHexDigits = "0123456789ABCDEF";

void AppendEncoded(std::string& query, const char* name, const std::string& value) {
  if (value.empty()) return;
  if (!query.empty()) query += '&';
  query += name;
  query += '=';
  for (char c : value) {
    // The byte must be unsigned, or a value above 0x7F could give a negative index into
    // kHexDigits. 0xC3 becomes %C3: 0xC3 >> 4 is 12, the digit C, and 0xC3 & 15 is 3.
    unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
        std::strchr("-_.~", b) != nullptr) {
      query += c;
    } else if (b == ' ') {
      query += '+';
    } else {
      query += '%';
      query += kHexDigits[b >> 4];
      query += kHexDigits[b & 15];
    }
  }
}

// q as a telephone number: the characters of a number as people write it
// (digits, blanks, the separators that -t drops and a +), at least one
// digit. A name holds no digits.
bool LooksLikePhone(std::string_view text) {
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '\0' || std::strchr(" -()/.+", c) == nullptr) {
      return false;
    }
  }
  return digit;
}

// where as a postcode: it starts with a digit, as no town's name does.
bool LooksLikePostcode(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  return first != std::string_view::npos && text[first] >= '0' && text[first] <= '9';
}

// One of the page's boxes, read as the parameter its text stands for.
struct Box {
  const char* name;         // q or where
  const std::string* value;
  const char* standsFor;    // the parameter, or nullptr when not given
  const char* what;         // what it is then, for the message of a clash
};

}  // namespace

std::vector<QueryParameter> DecodeQuery(std::string_view query) {
  std::vector<QueryParameter> parameters;
  while (!query.empty()) {
    // Splitting comes before decoding, so a %26 or %3D inside a value does not end it. Only the
    // first = of a piece divides it, and a piece without one is a name with an empty value.
    std::size_t end = query.find('&');
    std::string_view piece = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (piece.empty()) continue;
    std::size_t equals = piece.find('=');
    std::string_view name = piece.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view()
                                                              : piece.substr(equals + 1);
    parameters.push_back({FormDecode(name, piece), FormDecode(value, piece)});
  }
  return parameters;
}

namespace {

// ReadSearchRequest, with *current the name of the parameter being read.
SearchRequest ReadParameters(const std::vector<QueryParameter>& parameters,
                             std::uint32_t defaultLimit, std::uint32_t maxLimit,
                             std::string* current) {
  SearchRequest r;
  std::string limit, offset, extra;
  std::string& begins = r.begins;
  std::string& sounds = r.sounds;
  struct Slot {
    const char* name;
    std::string* value;
  };
  const Slot slots[] = {
      {"name", &r.name},       {"begins", &begins},     {"sounds", &sounds},
      {"initials", &r.initials}, {"pattern", &r.pattern}, {"street", &r.street},
      {"postcode", &r.postcode}, {"town", &r.town},     {"types", &r.types},
      {"text", &r.text},       {"phone", &r.phone},     {"extra", &extra},
      {"limit", &limit},       {"offset", &offset},     {"match", &r.match},
      {"q", &r.q},             {"where", &r.where},
  };
  std::vector<const char*> seen;
  for (const QueryParameter& p : parameters) {
    *current = p.name;
    const Slot* slot = nullptr;
    for (const Slot& s : slots) {
      if (p.name == s.name) slot = &s;
    }
    if (slot == nullptr) Fail(false, "Onbekende parameter %s", p.name.c_str());
    if (IsBlank(p.value)) continue;
    if (std::strcmp(slot->name, "types") == 0) {
      *slot->value += p.value;  // one checkbox a letter
      continue;
    }
    for (const char* name : seen) {
      if (std::strcmp(name, slot->name) == 0) Fail(false, "Parameter %s is dubbel", name);
    }
    seen.push_back(slot->name);
    *slot->value = p.value;
  }

  // The page's boxes: each is the parameter its text reads as.
  const Box boxes[] = {
      {"q", &r.q, r.q.empty() ? nullptr : LooksLikePhone(r.q) ? "phone" : "name",
       LooksLikePhone(r.q) ? "een telefoonnummer" : "een naam"},
      {"where", &r.where,
       r.where.empty() ? nullptr : LooksLikePostcode(r.where) ? "postcode" : "town",
       LooksLikePostcode(r.where) ? "een postcode" : "een woonplaats"},
  };

  // Each text parameter's value (a box's where it stands for one) and the
  // name it was given by, for the messages.
  const std::string* given[std::size(kTextParameters)] = {};
  const char* givenAs[std::size(kTextParameters)];
  for (std::size_t i = 0; i < std::size(kTextParameters); ++i) {
    const TextParameter& t = kTextParameters[i];
    for (const Slot& s : slots) {
      if (std::strcmp(s.name, t.name) == 0) given[i] = s.value;
    }
    givenAs[i] = t.name;
    for (const Box& box : boxes) {
      if (box.standsFor == nullptr || std::strcmp(box.standsFor, t.name) != 0) continue;
      if (!given[i]->empty()) {
        *current = box.name;
        Fail(false, "Parameter %s is dubbel: %s is hier ook %s", t.name, box.name, box.what);
      }
      given[i] = box.value;
      givenAs[i] = box.name;
    }
  }
  auto index = [&](const char* name) {
    std::size_t i = 0;
    while (std::strcmp(kTextParameters[i].name, name) != 0) ++i;
    return i;
  };
  auto has = [&](const char* name) { return !given[index(name)]->empty(); };

  // The name parameter with match names one of the three name searches;
  // begins and sounds may also be given by their own names.
  *current = "match";
  if (r.match.empty() || r.match == "exact") {
    r.exactName = has("name");
  } else if (r.match != "begins" && r.match != "sounds") {
    Fail(false, "Ongeldige waarde %s voor match (exact, begins of sounds)", r.match.c_str());
  }

  std::string latin1[std::size(kTextParameters)];
  for (std::size_t i = 0; i < std::size(kTextParameters); ++i) {
    const TextParameter& t = kTextParameters[i];
    *current = givenAs[i];
    latin1[i] = SearchValue(*given[i], ValueEncoding::kUtf8, givenAs[i]);
    if (latin1[i].size() > t.maxLength()) {
      Fail(false, "De waarde van %s is te lang: ten hoogste %zu tekens", givenAs[i],
           t.maxLength());
    }
  }
  auto text = [&](const char* name) -> const std::string& { return latin1[index(name)]; };

  // Initials go with a whole surname only, as -n reads them.
  *current = "initials";
  if (!r.initials.empty() && (!r.exactName)) {
    Fail(false, "Voorletters (initials) alleen bij een precieze naam (name, match=exact)");
  }
  Query& q = r.query;
  // Each value read into the query and measured against its field, so that
  // a refusal names the parameter it was given by (the query's checks hold
  // for what was set before it).
  auto set = [&](const char* name, void (*setter)(Query&, const std::string&)) {
    if (!has(name)) return;
    *current = givenAs[index(name)];
    setter(q, text(name));
    q.CheckFits();
  };
  if (has("name")) {
    *current = givenAs[index("name")];
    if (r.match == "begins") {
      q.SetNamePrefix(text("name"));
    } else if (r.match == "sounds") {
      q.SetSoundName(text("name"));
    } else {
      q.SetName(text("name"), text("initials"));
    }
    q.CheckFits();
  }
  set("begins", [](Query& x, const std::string& v) { x.SetNamePrefix(v); });
  set("sounds", [](Query& x, const std::string& v) { x.SetSoundName(v); });
  set("pattern", [](Query& x, const std::string& v) { x.SetNamePattern(v); });
  set("street", [](Query& x, const std::string& v) { x.SetStreet(v); });
  set("postcode", [](Query& x, const std::string& v) { x.SetPostcode(v); });
  set("town", [](Query& x, const std::string& v) { x.SetTown(v); });
  set("types", [](Query& x, const std::string& v) { x.SetNumberTypes(v); });
  set("text", [](Query& x, const std::string& v) { x.SetText(v); });
  set("phone", [](Query& x, const std::string& v) { x.SetPhone(v); });
  r.anySearch = q.AnyCondition();
  *current = "extra";
  if (!extra.empty()) {
    if (extra != "1") Fail(false, "Ongeldige waarde %s voor extra (1)", extra.c_str());
    r.extra = true;
    q.SetExtraLines(true);
  }
  // An expression that does not compile, which the enquiry would refuse
  // only once it runs.
  *current = "pattern";
  CheckNamePattern(q);
  *current = "limit";
  r.limit = limit.empty() ? defaultLimit : ReadCount("limit", limit, 1, maxLimit);
  *current = "offset";
  r.offset = offset.empty() ? 0 : ReadCount("offset", offset, 0, 1000000000);
  current->clear();
  return r;
}

}  // namespace

SearchRequest ReadSearchRequest(const std::vector<QueryParameter>& parameters,
                                std::uint32_t defaultLimit, std::uint32_t maxLimit,
                                std::string* parameter) {
  std::string current;
  try {
    return ReadParameters(parameters, defaultLimit, maxLimit, &current);
  } catch (const FatalError&) {
    if (parameter != nullptr) *parameter = current;
    throw;
  }
}

std::string QueryWithOffset(const SearchRequest& r, std::uint32_t offset) {
  std::string query;
  AppendEncoded(query, "q", r.q);
  AppendEncoded(query, "where", r.where);
  AppendEncoded(query, "name", r.name);
  // match is the name's, whether given as name or as q.
  if (!r.name.empty() || !r.q.empty()) AppendEncoded(query, "match", r.match);
  AppendEncoded(query, "begins", r.begins);
  AppendEncoded(query, "sounds", r.sounds);
  AppendEncoded(query, "initials", r.initials);
  AppendEncoded(query, "pattern", r.pattern);
  AppendEncoded(query, "street", r.street);
  AppendEncoded(query, "postcode", r.postcode);
  AppendEncoded(query, "town", r.town);
  AppendEncoded(query, "types", r.types);
  AppendEncoded(query, "text", r.text);
  AppendEncoded(query, "phone", r.phone);
  if (r.extra) AppendEncoded(query, "extra", "1");
  AppendEncoded(query, "limit", std::to_string(r.limit));
  if (offset > 0) AppendEncoded(query, "offset", std::to_string(offset));
  return query;
}
