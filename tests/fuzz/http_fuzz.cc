// A request of the web service answered on the sample directory, without a
// connection (LocalService: what a connection's request gets): the input's
// first line is the method and the target, each further line a header
// ("Name: value"). Whatever comes in, only the service's own answers come
// out: no exception escapes, the status is one the service documents, a
// JSON answer (the API's document, a problem document) is valid JSON, the
// page has no "<" but of its own markup, and a "next" link asks for the
// same search again.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fail.h"
#include "server/http_service.h"
#include "server/search_request.h"

namespace {

LocalService* service = nullptr;

// A small recursive-descent reader of JSON (RFC 8259): true when text is
// one value and nothing else, at most depth arrays and objects deep.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}
  bool Whole() {
    if (!Value(0)) return false;
    Blanks();
    return at_ == text_.size();
  }

 private:
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' ||
                                  text_[at_] == '\t')) {
      ++at_;
    }
  }
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  bool String() {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (at_ >= text_.size()) return false;
        const char e = text_[at_++];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i) {
            if (at_ >= text_.size() || std::string_view("0123456789abcdefABCDEF").find(text_[at_]) ==
                                           std::string_view::npos) {
              return false;
            }
            ++at_;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
    }
    return false;
  }
  bool Number() {
    const std::size_t from = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > from && text_[at_ - 1] != '-';
  }
  bool Value(int depth) {
    if (depth > 16) return false;
    Blanks();
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '"': return String();
      case '{': {
        ++at_;
        if (Take('}')) return true;
        do {
          if (!String() || !Take(':') || !Value(depth + 1)) return false;
        } while (Take(','));
        return Take('}');
      }
      case '[': {
        ++at_;
        if (Take(']')) return true;
        do {
          if (!Value(depth + 1)) return false;
        } while (Take(','));
        return Take(']');
      }
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      default: return Number();
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

const std::string* Header(const ServedRequest& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

// The value of key's string in a JSON document, or empty.
std::string StringMember(const std::string& body, const std::string& key) {
  const std::string marker = "\"" + key + "\": \"";
  const std::size_t at = body.rfind(marker);
  if (at == std::string::npos) return "";
  const std::size_t from = at + marker.size();
  return body.substr(from, body.find('"', from) - from);
}

// The search a target's query asks for, written back in the fixed order
// with limit and offset left out; "!" when it is refused.
std::string SearchOf(const std::string& target) {
  const std::size_t question = target.find('?');
  try {
    SearchRequest r = ReadSearchRequest(
        DecodeQuery(question == std::string::npos ? "" : target.substr(question + 1)), 100, 100);
    r.limit = 1;
    return QueryWithOffset(r, 0);
  } catch (const FatalError&) {
    return "!";
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ServiceOptions options;
  options.folder = ZB_SOURCE_DIR "/sample";
  options.timeLimitSeconds = 2;
  options.corsOrigins.push_back("https://kaart.example");
  service = new LocalService(options);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = input.find('\n');
  const std::string_view first = input.substr(0, lineEnd);
  const std::size_t blank = first.find(' ');
  if (blank == std::string_view::npos) return 0;
  const std::string method(first.substr(0, blank));
  const std::string target(first.substr(blank + 1));
  // A target as a request line carries it: no NUL, no line end.
  if (method.empty() || target.empty() || target[0] != '/' ||
      target.find('\0') != std::string::npos || method.find('\0') != std::string::npos) {
    return 0;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  std::string_view rest = lineEnd == std::string_view::npos ? "" : input.substr(lineEnd + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || line.find('\0') != std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    // The compressed bodies are zlib's; what is checked here is the text.
    if (name == "Accept-Encoding") continue;
    headers.emplace_back(std::move(name), std::string(line.substr(colon + 2)));
  }

  ServedRequest answer;
  try {
    answer = service->Answer(method.c_str(), target, headers);
  } catch (...) {
    std::abort();  // every failure is the request's answer
  }
  switch (answer.status) {
    case 200: case 204: case 304: case 400: case 404: case 405: case 500: case 503: break;
    default: std::abort();
  }
  const std::string* type = Header(answer, "Content-Type");
  // HEAD has the headers of GET without its body.
  if (method == "HEAD") {
    if (!answer.body.empty()) std::abort();
    return 0;
  }
  if (type != nullptr && (type->rfind("application/json", 0) == 0 ||
                          type->rfind("application/problem+json", 0) == 0)) {
    if (!JsonReader(answer.body).Whole()) std::abort();
    // A search's next page asks for the same search. (The description at
    // /api/openapi.json holds "next" too, in its examples.)
    if (target.rfind("/api/search?", 0) == 0) {
      const std::string next = StringMember(answer.body, "next");
      if (!next.empty() && SearchOf(next) != SearchOf(target)) std::abort();
    }
  }
  if (type != nullptr && type->rfind("text/html", 0) == 0) {
    for (std::size_t at = answer.body.find('<'); at != std::string::npos;
         at = answer.body.find('<', at + 1)) {
      const char c = at + 1 < answer.body.size() ? answer.body[at + 1] : '\0';
      const bool markup = c == '/' || c == '!' || (c >= 'a' && c <= 'z');
      if (!markup) std::abort();
    }
  }
  return 0;
}
