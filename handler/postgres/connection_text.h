#ifndef ZOEKBAAK_HANDLER_POSTGRES_CONNECTION_TEXT_H_
#define ZOEKBAAK_HANDLER_POSTGRES_CONNECTION_TEXT_H_

// The texts that messages about a PostgreSQL connection show: the connection
// string without its passwords, and libpq's or the server's messages on one
// line. Header-only, so that the handler library stays free of the program's
// code; the loader in zbtool shows connections the same way.

#include <libpq-fe.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace pgtext {

// text as one line in out (size bytes, size >= 1): every run of newlines,
// tabs and blanks becomes one blank, none at either end; cut to fit.
inline void OneLine(const char* text, char* out, std::size_t size) {
  std::size_t n = 0;
  bool blank = false;
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      blank = n > 0;
      continue;
    }
    std::size_t need = blank ? 2 : 1;
    if (n + need >= size) break;
    if (blank) out[n++] = ' ';
    blank = false;
    out[n++] = c;
  }
  out[n] = '\0';
}

// The connection string as libpq understood it: every option it sets, as
// keyword=value in libpq's order, without any option whose keyword holds
// "password" (password, sslpassword). "(libpq defaults)" when it sets none. A
// text libpq cannot parse is shown by libpq's complaint, and only when the
// text cannot hold a password (libpq quotes the offending word).
inline std::string DescribeConnection(const char* conninfo) {
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo, &parseError);
  if (options == nullptr) {
    std::string shown = "(an invalid connection string";
    bool mayHoldSecret =
        std::strstr(conninfo, "password") != nullptr || std::strstr(conninfo, "://") != nullptr;
    if (parseError != nullptr && !mayHoldSecret) {
      char line[512];
      OneLine(parseError, line, sizeof line);
      shown += ": ";
      shown += line;
    }
    PQfreemem(parseError);
    return shown + ")";
  }
  std::string shown;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val == nullptr || std::strstr(option->keyword, "password") != nullptr) continue;
    if (!shown.empty()) shown += ' ';
    shown += option->keyword;
    shown += '=';
    shown += option->val;
  }
  PQconninfoFree(options);
  return shown.empty() ? "(libpq defaults)" : shown;
}

}  // namespace pgtext

#endif  // ZOEKBAAK_HANDLER_POSTGRES_CONNECTION_TEXT_H_
