#ifndef ZOEKBAAK_SERVER_REQUEST_DISCIPLINE_H_
#define ZOEKBAAK_SERVER_REQUEST_DISCIPLINE_H_

#include <cstddef>
#include <string>
#include <vector>

// What the service refuses of a request's form before it routes it, beyond
// what libmicrohttpd refuses itself (with its strictest setting: an
// HTTP/1.1 request without Host, blanks in the target, lines it cannot
// read, a target or headers over its memory, an unknown HTTP version).
// Each is a request that a proxy in front could read otherwise than the
// service does, so the answer is 400 and the connection is closed after it:
//
//   - a control byte, blank or DEL in the target as sent;
//   - bytes that the library read but did not pass on: it ends the target
//     and each value at a NUL and drops folded lines, so a request whose
//     size exceeds what was passed on, with one CR a line and one blank
//     after each colon, hides something (a NUL, a folded line, blanks
//     around a value beyond one);
//   - a header name that is not a token ("Transfer-Encoding : chunked");
//   - a control byte (other than a tab) or DEL in a header value;
//   - more than one Content-Length, or Host, or Transfer-Encoding; a
//     Transfer-Encoding beside a Content-Length, or other than "chunked".
//
// And 413 for a declared body over kMaxBodyBytes: no path takes a body.

// The request as the library read it.
struct RequestShape {
  struct Field {
    std::string name;
    std::string value;
  };
  std::string method;
  std::string target;   // as sent (up to a NUL)
  std::string version;  // "HTTP/1.1"
  std::vector<Field> fields;
  // The library's count of the request's bytes, from its first line to the
  // empty line that ends its headers, both included.
  std::size_t headerBytes = 0;
};

constexpr std::size_t kMaxBodyBytes = 16 * 1024;

// The refusal of a request: status 0 when it is well formed, else 400 or
// 413 and the reason (UTF-8, quoting nothing of the request).
struct Refusal {
  int status = 0;
  const char* reason = "";
};
Refusal RefusalOf(const RequestShape& request);

// The target in origin form: an absolute-form target
// ("http://host:port/api/search?name=x", any case of the scheme) without
// its scheme and authority ("/api/search?name=x"; "/" when the path is
// empty); any other target as it is.
std::string OriginForm(const std::string& target);

#endif  // ZOEKBAAK_SERVER_REQUEST_DISCIPLINE_H_
