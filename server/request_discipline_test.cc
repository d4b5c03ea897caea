// The requests the service refuses for their form, from raw requests taken
// apart by hand as libmicrohttpd passes them on (the target and each value
// end at a NUL, a folded line is dropped), with the bytes it counted.

#include "server/request_discipline.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// raw and passed are kept apart because part of the check is the difference between them: bytes
// counted in raw that the pieces in passed cannot account for.
struct FormCase {
  const char* label;
  std::string raw;  // as sent: its size is what the library counts
  RequestShape passed;  // as the library passes it on
  int status;  // 0: well formed
};

// Leaves headerBytes at 0; the test's loop sets it from the raw request.
RequestShape Passed(const char* target, std::vector<RequestShape::Field> fields,
                   const char* version = "HTTP/1.1") {
  RequestShape shape;
  shape.method = "GET";
  shape.target = target;
  shape.version = version;
  shape.fields = std::move(fields);
  return shape;
}

// Made with an explicit length, since a string built from the literal "\0" would be empty. Joined
// to the literals below, it also makes them std::strings that keep the bytes after the NUL.
const std::string kNul(1, '\0');

TEST(RequestDiscipline, RefusesWhatAProxyMightReadOtherwise) {
  // The size check, worked out: "plain" passes on pieces that take at least 28 bytes (21 for the
  // request line and the empty line, 7 for Host:h). Three CRs and one blank after the colon may be
  // added, so 32 is allowed, and the raw request is exactly 32. "Two blanks before a value" has at
  // least 24 and may have 28, but counts 29, so it is refused. The leading zeros case has 16
  // digits but only two after the zeros, so it does not meet the refusal of more than 9.
  const FormCase cases[] = {
      {"plain", "GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\n", Passed("/a?x=1", {{"Host", "h"}}), 0},
      {"bare LF and no blank after the colon", "GET /a HTTP/1.1\nHost:h\n\n",
       Passed("/a", {{"Host", "h"}}), 0},
      {"HTTP/1.0 without headers", "GET /a HTTP/1.0\r\n\r\n", Passed("/a", {}, "HTTP/1.0"), 0},
      {"a trailing tab kept in the value", "GET /a HTTP/1.1\r\nHost: h\t\r\n\r\n",
       Passed("/a", {{"Host", "h\t"}}), 0},
      {"a NUL in the target", "GET /a?x=1" + kNul + "&y=2 HTTP/1.1\r\nHost: h\r\n\r\n",
       Passed("/a?x=1", {{"Host", "h"}}), 400},
      {"a NUL in a value", "GET /a HTTP/1.1\r\nHost: h\r\nX-A: b" + kNul + "cd\r\n\r\n",
       Passed("/a", {{"Host", "h"}, {"X-A", "b"}}), 400},
      {"a folded line", "GET /a HTTP/1.1\r\nHost: h\r\nX-A: b\r\n c\r\n\r\n",
       Passed("/a", {{"Host", "h"}, {"X-A", "b"}}), 400},
      {"two blanks before a value", "GET /a HTTP/1.1\r\nHost:  h\r\n\r\n",
       Passed("/a", {{"Host", "h"}}), 400},
      {"a control byte in the target", "GET /a\x01 HTTP/1.1\r\nHost: h\r\n\r\n",
       Passed("/a\x01", {{"Host", "h"}}), 400},
      {"DEL in the target", "GET /a\x7f HTTP/1.1\r\nHost: h\r\n\r\n",
       Passed("/a\x7f", {{"Host", "h"}}), 400},
      {"a blank before the colon", "GET /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding : chunked\r\n\r\n",
       Passed("/a", {{"Host", "h"}, {"Transfer-Encoding ", "chunked"}}), 400},
      {"a control byte in a value", "GET /a HTTP/1.1\r\nHost: h\x01\r\n\r\n",
       Passed("/a", {{"Host", "h\x01"}}), 400},
      {"two Content-Lengths", "GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\n",
       Passed("/a", {{"Host", "h"}, {"Content-Length", "1"}, {"content-length", "1"}}), 400},
      {"two Hosts", "GET /a HTTP/1.1\r\nHost: h\r\nhost: i\r\n\r\n",
       Passed("/a", {{"Host", "h"}, {"host", "i"}}), 400},
      {"chunked beside a length", "GET /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
       Passed("/a", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}}), 400},
      {"chunked alone", "GET /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\n\r\n",
       Passed("/a", {{"Host", "h"}, {"Transfer-Encoding", "Chunked"}}), 0},
      {"another coding", "GET /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
       Passed("/a", {{"Host", "h"}, {"Transfer-Encoding", "gzip, chunked"}}), 400},
      {"a body of 16 KiB", "GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: 16384\r\n\r\n",
       Passed("/a", {{"Host", "h"}, {"Content-Length", "16384"}}), 0},
      {"a body of 16 KiB and one byte", "GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: 16385\r\n\r\n",
       Passed("/a", {{"Host", "h"}, {"Content-Length", "16385"}}), 413},
      {"a length of more digits than any bound",
       "GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       Passed("/a", {{"Host", "h"}, {"Content-Length", "99999999999999999999999"}}), 413},
      {"leading zeros", "GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: 0000000000000012\r\n\r\n",
       Passed("/a", {{"Host", "h"}, {"Content-Length", "0000000000000012"}}), 0},
  };
  for (const FormCase& c : cases) {
    RequestShape shape = c.passed;
    // size() counts past a NUL, so the bytes that passed lacks are in the count.
    shape.headerBytes = c.raw.size();
    const Refusal refusal = RefusalOf(shape);
    EXPECT_EQ(refusal.status, c.status) << c.label << ": " << refusal.reason;
    if (c.status != 0) {
      // A Refusal starts with an empty reason, so this catches a status set without one.
      EXPECT_STRNE(refusal.reason, "") << c.label;
    }
  }
}

TEST(RequestDiscipline, TakesTheAbsoluteFormAsTheOriginForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/api/search?name=x", "/api/search?name=x"},
      {"HTTPS://h:8080/api/search", "/api/search"},
      {"http://h", "/"},
      {"http://h?name=x", "/?name=x"},
      {"http://user@h:1/a/b", "/a/b"},
      {"/api/search?url=http://h/", "/api/search?url=http://h/"},
      {"*", "*"},
      {"ftp://h/a", "ftp://h/a"},
  };
  // OriginForm returns a std::string, so the comparison with origin is by content, not by pointer.
  for (const auto& [target, origin] : cases) EXPECT_EQ(OriginForm(target), origin) << target;
}

}  // namespace
