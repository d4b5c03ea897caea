#ifndef ZOEKBAAK_HANDLER_POSTGRES_CONNECTION_TEXT_H_
#define ZOEKBAAK_HANDLER_POSTGRES_CONNECTION_TEXT_H_

// The texts that messages about a PostgreSQL connection show, and where the
// server's notices go. Header-only, so that the handler library stays free of
// the program's code; zbtool's loader shows connections the same way.
//
// No password may reach a message: not the connection string's own, and not
// one inside a value (a dbname that is itself a URI or a key=value string,
// which the server then repeats in its own message, "database "..." does not
// exist"). So every secret the connection string holds is collected once, and
// every occurrence of each is masked in the whole message text: the naming of
// the connection, libpq's text and the server's alike.

#include <libpq-fe.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pgtext {

// What a secret is replaced with.
constexpr char kMask[] = "***";
// Messages are cut to this many bytes (after masking, so a cut never leaves
// part of a secret).
constexpr std::size_t kMaxMessage = 1000;

// text as one line: every run of newlines, tabs and blanks becomes one blank,
// none at either end.
inline std::string OneLine(std::string_view text) {
  std::string line;
  bool blank = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

namespace detail {

// True when word holds "password" in any case of ASCII letters (password,
// sslpassword, PassWord).
inline bool NamesPassword(std::string_view word) {
  static const char kWord[] = "password";
  const std::size_t n = sizeof kWord - 1;
  for (std::size_t at = 0; at + n <= word.size(); ++at) {
    std::size_t i = 0;
    while (i < n) {
      char c = word[at + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kWord[i]) break;
      ++i;
    }
    if (i == n) return true;
  }
  return false;
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// text with its %XX sequences decoded; other bytes as they are.
inline std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Gathers the secrets of one connection string, and of every connection
// string or URI inside its values.
class SecretCollector {
 public:
  explicit SecretCollector(std::vector<std::string>* secrets) : secrets_(secrets) {}

  void Collect(std::string_view text, int depth) {
    if (depth > kMaxDepth || text.empty()) return;
    CollectParsed(text, depth);
    CollectKeywordValues(text, depth);
    CollectUris(text, depth);
  }

 private:
  // Values nest (a URI in a dbname in a URI ...) only this deep.
  static constexpr int kMaxDepth = 4;

  void Add(std::string_view secret) {
    if (secret.empty()) return;
    secrets_->emplace_back(secret);
    std::string decoded = PercentDecoded(secret);
    if (decoded != secret) secrets_->push_back(decoded);
  }

  // A value that may hold a connection string of its own.
  void Nested(std::string_view value, int depth) {
    if (value.find('=') != std::string_view::npos || value.find("://") != std::string_view::npos) {
      Collect(value, depth + 1);
    }
  }

  // libpq's own reading: the password options, and every value inside.
  void CollectParsed(std::string_view text, int depth) {
    std::string copy(text);
    PQconninfoOption* options = PQconninfoParse(copy.c_str(), nullptr);
    if (options == nullptr) return;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
      if (option->val == nullptr) continue;
      if (NamesPassword(option->keyword)) Add(option->val);
      Nested(option->val, depth);
    }
    PQconninfoFree(options);
  }

  // A lenient reading of keyword = value pairs, for a text libpq refuses
  // (whose complaint may still quote a word of it): the value of every
  // keyword that names a password, as written and with its escapes undone.
  void CollectKeywordValues(std::string_view text, int depth) {
    std::size_t i = 0;
    auto isBlank = [&](std::size_t at) {
      return text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
             text[at] == '\f' || text[at] == '\v';
    };
    while (i < text.size()) {
      while (i < text.size() && isBlank(i)) ++i;
      std::size_t keyStart = i;
      while (i < text.size() && !isBlank(i) && text[i] != '=') ++i;
      std::string_view keyword = text.substr(keyStart, i - keyStart);
      std::size_t afterKeyword = i;
      while (i < text.size() && isBlank(i)) ++i;
      if (i >= text.size() || text[i] != '=') {
        // A word without a value; the next word starts after it.
        i = afterKeyword > keyStart ? afterKeyword : keyStart + 1;
        continue;
      }
      ++i;
      while (i < text.size() && isBlank(i)) ++i;
      std::size_t valueStart = i;
      std::string value;
      bool quoted = i < text.size() && text[i] == '\'';
      if (quoted) ++i;
      while (i < text.size()) {
        char c = text[i];
        if (quoted ? c == '\'' : isBlank(i)) break;
        if (c == '\\' && i + 1 < text.size()) c = text[++i];
        value += c;
        ++i;
      }
      if (quoted && i < text.size()) ++i;
      std::string_view written = text.substr(valueStart, i - valueStart);
      if (NamesPassword(keyword)) {
        Add(value);
        Add(written);
        if (quoted && written.size() >= 2) Add(written.substr(1, written.size() - 2));
      }
      Nested(value, depth);
    }
  }

  // Every URI anywhere in text ("scheme://user:password@host/..."): the
  // password of its user part, as libpq reads it (up to the first '@' before
  // the first '/') and up to the last such '@'; the values of its query
  // parameters that name a password; and what its path and query values
  // hold in turn.
  void CollectUris(std::string_view text, int depth) {
    for (std::size_t at = text.find("://"); at != std::string_view::npos;
         at = text.find("://", at + 3)) {
      std::size_t start = at + 3;
      std::size_t slash = text.find('/', start);
      std::string_view authority =
          text.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                              : slash - start);
      std::size_t firstAt = authority.find('@');
      if (firstAt != std::string_view::npos) {
        std::size_t lastAt = authority.rfind('@');
        std::size_t colon = authority.find(':');
        if (colon != std::string_view::npos && colon < firstAt) {
          Add(authority.substr(colon + 1, firstAt - colon - 1));
          Add(authority.substr(colon + 1, lastAt - colon - 1));
        }
        std::string_view lastUser = authority.substr(0, lastAt);
        std::size_t lastColon = lastUser.find(':');
        if (lastColon != std::string_view::npos) Add(lastUser.substr(lastColon + 1));
      }
      if (slash == std::string_view::npos) continue;
      std::string_view rest = text.substr(slash + 1);
      std::size_t question = rest.find('?');
      Nested(PercentDecoded(rest.substr(0, question)), depth);
      if (question == std::string_view::npos) continue;
      std::string_view query = rest.substr(question + 1);
      while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view parameter = query.substr(0, amp);
        std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos) {
          std::string_view value = parameter.substr(equals + 1);
          if (NamesPassword(PercentDecoded(parameter.substr(0, equals)))) Add(value);
          Nested(PercentDecoded(value), depth);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
      }
    }
  }

  std::vector<std::string>* secrets_;
};

}  // namespace detail

// One connection string as messages show it. Built once per connection;
// holds the secrets found in it, and masks them in every text it makes.
class ConnectionText {
 public:
  explicit ConnectionText(const char* conninfo) {
    detail::SecretCollector(&secrets_).Collect(conninfo, 0);
    // Longest first, so that a secret inside another is masked as part of
    // the longer one.
    std::sort(secrets_.begin(), secrets_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    shown_ = Masked(Describe(conninfo));
  }

  // The connection string as libpq understood it: every option it sets, as
  // keyword=value in libpq's order, without the options that name a password
  // and with every secret masked. "(libpq defaults)" when it sets none; a
  // text libpq cannot parse is shown by libpq's complaint.
  const std::string& Shown() const { return shown_; }

  // text with every occurrence of every secret replaced by kMask.
  std::string Masked(std::string_view text) const {
    std::vector<bool> hidden(text.size(), false);
    for (const std::string& secret : secrets_) {
      for (std::size_t at = text.find(secret); at != std::string_view::npos;
           at = text.find(secret, at + 1)) {
        std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(at),
                  hidden.begin() + static_cast<std::ptrdiff_t>(at + secret.size()), true);
      }
    }
    std::string masked;
    masked.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!hidden[i]) {
        masked += text[i];
      } else if (i == 0 || !hidden[i - 1]) {
        masked += kMask;
      }
    }
    return masked;
  }

  // "PostgreSQL error on CONNECTION: TEXT", with " (DOING)" after CONNECTION
  // when doing is not null: one line, every secret masked, at most
  // kMaxMessage bytes. To be passed to a printf-style Fail as an argument.
  std::string Error(const char* doing, std::string_view text) const {
    std::string message = "PostgreSQL error on " + shown_;
    if (doing != nullptr) message += " (" + OneLine(doing).substr(0, 79) + ")";
    message += ": ";
    message += OneLine(text);
    // Whitespace folded into one blank may form a secret that has one.
    message = Masked(Masked(message));
    if (message.size() > kMaxMessage) message.resize(kMaxMessage);
    return message;
  }

 private:
  static std::string Describe(const char* conninfo) {
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo, &parseError);
    if (options == nullptr) {
      std::string shown = "(an invalid connection string";
      if (parseError != nullptr) shown += ": " + OneLine(parseError);
      PQfreemem(parseError);
      return shown + ")";
    }
    std::string shown;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
      if (option->val == nullptr || detail::NamesPassword(option->keyword)) continue;
      if (!shown.empty()) shown += ' ';
      shown += option->keyword;
      shown += '=';
      shown += option->val;
    }
    PQconninfoFree(options);
    return shown.empty() ? "(libpq defaults)" : shown;
  }

  std::vector<std::string> secrets_;
  std::string shown_;
};

// The server's notices and warnings (a NOTICE of DROP TABLE IF EXISTS, the
// WARNING a server sends as it shuts down) are dropped, not printed: libpq
// would write them to standard error itself, past the program's own
// diagnostics stream and its -O file, and a failure that follows one is
// reported anyway, as the one line of its error. Nothing a notice says
// changes what a read-only enquiry or a load does.
inline void IgnoreNotices(PGconn* connection) {
  PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
}

}  // namespace pgtext

#endif  // ZOEKBAAK_HANDLER_POSTGRES_CONNECTION_TEXT_H_
