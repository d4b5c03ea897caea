#include "server/http_service.h"

#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/decimal.h"
#include "base/fail.h"
#include "output/output_stream.h"
#include "platform/clock.h"
#include "platform/service.h"
#include "platform/worker_threads.h"
#include "server/connection_watch.h"
#include "server/descriptor_budget.h"
#include "server/metrics.h"
#include "server/compression.h"
#include "server/openapi_document.h"  // made from docs/openapi.json
#include "server/page.h"
#include "server/periodic_task.h"
#include "server/problem.h"
#include "server/rate_limit.h"
#include "server/request_discipline.h"
#include "server/search_request.h"
#include "server/service_enquiry.h"
#include "server/worker_directory.h"

namespace {

// The most listings of one answer (the API's default too), and the page's
// default.
constexpr std::uint32_t kApiLimit = 100;
constexpr std::uint32_t kPageLimit = 20;
// How long a stop waits for the requests in flight.
constexpr int kStopWaitSeconds = 30;
// From a connection's start, or its last answer, until its next request is
// read whole (ConnectionWatch).

std::int64_t SteadyMilliseconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// One request, from its first line to its end.
struct RequestState {
  std::string uri;  // as sent: path and query
  std::string method;
  std::chrono::steady_clock::time_point start;
  std::size_t path = 0;
  int status = 0;
  std::size_t bytes = 0;  // the answer's body
  double seconds = 0;     // from the first line to the answer queued
  bool headersSeen = false;  // the first call, with the headers only, is over
};

// The path of uri, and of its query the parameters' names only: what a
// request asked for without the names and numbers it searched, which are
// the subscribers' and the clients' business ("/api/search?name&limit").
std::string LoggedTarget(const std::string& uri) {
  const std::size_t question = uri.find('?');
  std::string target = uri.substr(0, question);
  if (question == std::string::npos) return target;
  char separator = '?';
  std::size_t at = question + 1;
  while (at <= uri.size()) {
    std::size_t end = uri.find('&', at);
    if (end == std::string::npos) end = uri.size();
    const std::string piece = uri.substr(at, end - at);
    const std::string name = piece.substr(0, piece.find('='));
    if (!name.empty()) {
      target += separator;
      target += name;
      separator = '&';
    }
    at = end + 1;
  }
  return target;
}

// One line a request on standard output, where the journal takes it:
// method, target (LoggedTarget), status, body bytes and seconds. Written
// whole and flushed under a lock, so that lines of the workers never mix; a
// log that cannot be written loses its lines, never a request.
class AccessLog {
 public:
  void Write(const RequestState& r) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %d %zu %.6f\n", r.status, r.bytes, r.seconds);
    Note(r.method + " " + LoggedTarget(r.uri) + numbers);
  }
  // A whole line on standard output under the lock: a request's, or the
  // service's own ("listening on ..."), which a worker may be logging beside
  // already; false when it could not be written.
  bool Note(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    OutputStream& out = OutputStream::StandardOutput();
    return out.WriteQuietly(line.data(), line.size()) && out.FlushQuietly();
  }

 private:
  std::mutex lock_;
};

// What holds the service against its clients (README, "Limits"): the
// deadline of a request, the rate limit, and the proxies whose
// X-Forwarded-For names the client.
struct Guards {
  explicit Guards(std::int64_t deadlineMs) : watch(deadlineMs) {}
  ConnectionWatch watch;
  std::unique_ptr<RateLimiter> rates;  // nullptr without --rate-limit
  std::vector<platform::NetworkAddress> trustedProxies;
};

struct Service {
  Guards* guards = nullptr;
  WorkerDirectories* directories;
  std::int32_t cacheMaxAgeSeconds = 60;
  std::vector<std::string> corsOrigins;
  AccessLog accessLog;
  Metrics metrics;
  EnquiryLimits limits;
  std::int64_t maxEnquiries;
  std::atomic<std::int64_t> admitted{0};  // enquiries admitted and not done
  // A stop began: each answer closes its connection after it.
  std::atomic<bool> stopping{false};
  // When the last request's first line came (steady clock, milliseconds).
  std::atomic<std::int64_t> lastRequestMs{0};
};

struct Answer {
  int status = 200;
  const char* contentType = "text/plain; charset=utf-8";
  std::string body;
  bool retryAfter = false;
  bool allowGet = false;
  bool allowOptions = false;  // OPTIONS too: a CORS preflight
  std::string attachment;  // a file name to save the body under, or none
  // A search's answer, the same for the same request as long as the
  // directory is the same: sent with etag and Cache-Control public.
  bool cacheable = false;
  std::string etag;
  bool compressible = false;  // a text body: gzip when the client accepts it
  std::string allowOrigin;    // Access-Control-Allow-Origin, or none
  bool preflight = false;     // the answer to a CORS preflight
  bool cutByTime = false;     // the time limit cut the answer short
};

// The request headers an answer depends on.
struct RequestHeaders {
  const char* ifNoneMatch = nullptr;
  const char* acceptEncoding = nullptr;
  const char* origin = nullptr;
  const char* corsMethod = nullptr;  // Access-Control-Request-Method
};

// The entity tag of a search's answer: the directory's generation and the
// request's target (FNV-1a, 64 bits), so that a new directory changes it.
// gzip marks the compressed form, which is another representation.
std::string EntityTag(std::uint64_t generation, const std::string& uri, bool gzip) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : uri) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"g%llu-%016llx%s\"", static_cast<unsigned long long>(generation),
                static_cast<unsigned long long>(hash), gzip ? "-gz" : "");
  return tag;
}

// True when an If-None-Match value names tag. ("*", any representation at
// all, is not taken: whether a request has one is only known once it is
// read.)
bool NoneMatch(const char* header, const std::string& tag) {
  return header != nullptr && std::string_view(header).find(tag) != std::string_view::npos;
}

// Adds a newline unless the text ends with one, so an empty text becomes a single newline.
Answer Text(int status, const std::string& text) {
  Answer a;
  a.status = status;
  a.body = text;
  if (a.body.empty() || a.body.back() != '\n') a.body += '\n';
  return a;
}

// Admits an enquiry while fewer than the bound run or wait; else the answer
// is 503 with Retry-After.
class Admission {
 public:
  explicit Admission(Service& s) : s_(s) {
    // fetch_add returns the count before this enquiry: with a bound of 2 the first two see 0 and 1
    // and are admitted, a third sees 2 and is refused. The refused one is counted too until it is
    // destroyed, which is why the destructor subtracts in both cases.
    admitted_ = s_.admitted.fetch_add(1) < s_.maxEnquiries;
  }
  ~Admission() { s_.admitted.fetch_sub(1); }
  // A copy would subtract a second time for a single addition.
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;
  bool Admitted() const { return admitted_; }

 private:
  Service& s_;
  bool admitted_;
};

Answer ProblemAnswer(const Problem& p) {
  Answer a;
  a.status = p.status;
  a.contentType = "application/problem+json";
  a.body = ProblemDocument(p);
  // Only a busy service is worth asking again in a moment.
  a.retryAfter = std::strcmp(p.type, "/api/problems/busy") == 0;
  return a;
}

// The message of a failure for the log: a line on standard error, which the
// journal takes, with what a client is not told.
void LogFailure(const std::string& path, const std::string& text) {
  static std::mutex lock;
  const std::string line = "zoekbaak-server: " + path + ": " + text + "\n";
  std::lock_guard<std::mutex> hold(lock);
  OutputStream& err = OutputStream::StandardError();
  if (err.WriteQuietly(line.data(), line.size())) err.FlushQuietly();
}

Answer ApiSearch(Service& s, const std::string& query) {
  SearchRequest request;
  std::string parameter;
  try {
    if (query.size() > kMaxQueryLength) Fail(false, "De zoekvraag is te lang");
    request = ReadSearchRequest(DecodeQuery(query), kApiLimit, kApiLimit, &parameter);
  } catch (const FatalError& error) {
    return ProblemAnswer(InvalidParameter(TextAsUtf8(error.Text()), parameter));
  }
  // The whole directory is not given, and no page past the window: it is
  // read a page at a time by people.
  if (!request.anySearch) return ProblemAnswer(NoCondition());
  if (std::uint64_t{request.offset} + request.limit > kApiPagingWindow) {
    return ProblemAnswer(BeyondPagingWindow(request.offset > 0 ? "offset" : "limit"));
  }
  Admission admission(s);
  if (!admission.Admitted()) return ProblemAnswer(TooBusy());
  EnquiryAnswer e =
      RunServiceEnquiry(request, AnswerForm::kJson, s.limits, *s.directories, s.metrics);
  if (e.status == 500) {
    LogFailure("/api/search", e.logMessage);
    return ProblemAnswer(DirectoryUnavailable());
  }
  if (e.status == 400) return ProblemAnswer(ExpressionTooHeavy(e.message));
  if (e.status == 503) return ProblemAnswer(TimeLimit(e.message));
  if (e.status != 200) return ProblemAnswer(InvalidParameter(e.message, ""));
  Answer a;
  a.contentType = "application/json; charset=utf-8";
  a.body = std::move(e.document);
  a.cutByTime = e.cutByTime;
  return a;
}

Answer PageSearch(Service& s, const std::string& query) {
  Answer a;
  a.contentType = "text/html; charset=utf-8";
  PageContent content;
  content.form.limit = kPageLimit;
  try {
    if (query.size() > kMaxQueryLength) Fail(false, "De zoekvraag is te lang");
    content.form = ReadSearchRequest(DecodeQuery(query), kPageLimit, kApiLimit);
  } catch (const FatalError& error) {
    content.error = TextAsUtf8(error.Text());
    a.status = 400;
    a.body = RenderPage(content);
    return a;
  }
  if (!content.form.anySearch) {
    a.body = RenderPage(content);
    return a;
  }
  Admission admission(s);
  if (!admission.Admitted()) {
    content.error = "Te veel vragen tegelijk; probeer het zo weer.";
    a.status = 503;
    a.retryAfter = true;
    a.body = RenderPage(content);
    return a;
  }
  content.answered = content.form;
  EnquiryAnswer e =
      RunServiceEnquiry(content.form, AnswerForm::kPage, s.limits, *s.directories, s.metrics);
  // -n compares the whole name, case included: an exact name that finds
  // nothing is looked for again as the start of a name, case aside.
  if (e.status == 200 && e.written == 0 && content.form.exactName && content.form.offset == 0) {
    SearchRequest prefix = AsNamePrefix(content.form);
    EnquiryAnswer retry =
        RunServiceEnquiry(prefix, AnswerForm::kPage, s.limits, *s.directories, s.metrics);
    if (retry.status == 200 && retry.written > 0) {
      const std::string& name = content.form.name.empty() ? content.form.q : content.form.name;
      content.notice = "Geen vermeldingen met precies de naam \"" + name +
                       "\"; dit zijn de namen die ermee beginnen:";
      content.answered = prefix;
      e = std::move(retry);
    }
  }
  if (e.status != 200) {
    if (e.status == 500) LogFailure("/", e.logMessage);
    content.error = e.message;
    a.status = e.status;
    a.retryAfter = e.status == 503;
  }
  content.answer = &e;
  a.cutByTime = e.cutByTime;
  a.body = RenderPage(content);
  return a;
}

// /kaart?id=N: the contact card (vCard 3.0) of the listing with that key,
// with its extra numbers, to save in an address book; 404 when there is
// none, 400 for a key that is no number.
Answer ContactCard(Service& s, const std::string& query) {
  SearchRequest request;
  try {
    std::int32_t id = 0;
    for (const QueryParameter& p : DecodeQuery(query)) {
      if (p.name != "id") Fail(false, "Onbekende parameter %s", p.name.c_str());
      if (id != 0) Fail(false, "Parameter id is dubbel");
      std::int64_t value = 0;
      const char* end = ReadDecimal(p.value.c_str(), &value);
      if (p.value.empty() || *end != '\0' || value < 1 || value > 9999999) {
        Fail(false, "Ongeldige waarde %s voor id", p.value.c_str());
      }
      id = static_cast<std::int32_t>(value);
    }
    if (id == 0) Fail(false, "Geef id, het nummer van een vermelding");
    request.query.SetSubscriberId(id);
    request.query.SetExtraLines(true);
    request.limit = 1;
  } catch (const FatalError& error) {
    return Text(400, TextAsUtf8(error.Text()));
  }
  Admission admission(s);
  if (!admission.Admitted()) {
    Answer busy = Text(503, "Te veel vragen tegelijk; probeer het zo weer.");
    busy.retryAfter = true;
    return busy;
  }
  EnquiryAnswer e =
      RunServiceEnquiry(request, AnswerForm::kCard, s.limits, *s.directories, s.metrics);
  if (e.status == 500) LogFailure("/kaart", e.logMessage);
  if (e.status != 200) return Text(e.status, e.message);
  if (e.written == 0) return Text(404, "Niet gevonden");
  Answer a;
  a.contentType = "text/vcard; charset=utf-8";
  a.body = std::move(e.document);
  a.attachment = "zoekbaak-" + std::to_string(request.query.SubscriberId()) + ".vcf";
  return a;
}

// The origin a page may call the API from, as Access-Control-Allow-Origin
// says it; empty when CORS is off or the origin is not one of them.
std::string AllowedOrigin(const Service& s, const char* origin) {
  if (origin == nullptr) return "";
  for (const std::string& allowed : s.corsOrigins) {
    if (allowed == "*") return "*";
    if (allowed == origin) return origin;
  }
  return "";
}

// A fault of the service itself: a problem document under /api/, else text.
Answer InternalFault(const std::string& uri) {
  if (uri.compare(0, 5, "/api/") == 0) return ProblemAnswer(InternalProblem());
  return Text(500, "Interne fout");
}

Answer Routed(Service& s, const char* method, const std::string& uri,
              const RequestHeaders& headers, std::size_t* pathIndex) {
  std::size_t question = uri.find('?');
  std::string path = uri.substr(0, question);
  std::string query = question == std::string::npos ? "" : uri.substr(question + 1);
  *pathIndex = Metrics::PathIndex(path.c_str());
  bool known = path == "/" || path == "/api/search" || path == "/kaart" || path == "/healthz" ||
               path == "/metrics" || path == "/robots.txt" || path == "/api/openapi.json";
  // The API answers its errors as problem documents, the rest as text.
  const bool api = path.compare(0, 5, "/api/") == 0;
  if (!known) return api ? ProblemAnswer(NotFound()) : Text(404, "Niet gevonden");
  // A page of another origin asks before it calls the API.
  if (api && std::strcmp(method, "OPTIONS") == 0 && !s.corsOrigins.empty() &&
      headers.corsMethod != nullptr) {
    Answer a;
    a.status = 204;
    a.contentType = nullptr;
    a.preflight = true;
    a.allowOrigin = AllowedOrigin(s, headers.origin);
    return a;
  }
  if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    Answer a = api ? ProblemAnswer(MethodNotAllowed()) : Text(405, "Alleen GET en HEAD");
    a.allowGet = true;
    a.allowOptions = api && !s.corsOrigins.empty();
    return a;
  }
  if (path == "/api/openapi.json") {
    // The API's description, as the program was built. Not kept: it changes
    // with the program, where a tag of the directory's generation would stay
    // the same.
    Answer a;
    a.contentType = "application/json; charset=utf-8";
    a.body = kOpenApiDocument;
    a.compressible = true;
    return a;
  }
  s.directories->CheckForNewDirectory();
  const bool search = path == "/api/search" || path == "/" || path == "/kaart";
  if (search) {
    // The same request on the same directory has the same answer: a client
    // that holds it is told so before anything is read.
    const std::uint64_t generation = s.directories->Generation();
    const std::string tag = EntityTag(generation, uri, false);
    const bool plainHeld = NoneMatch(headers.ifNoneMatch, tag);
    std::string gzipTag;
    if (!plainHeld && headers.ifNoneMatch != nullptr) gzipTag = EntityTag(generation, uri, true);
    if (plainHeld || (!gzipTag.empty() && NoneMatch(headers.ifNoneMatch, gzipTag))) {
      Answer a;
      a.status = 304;
      a.cacheable = true;
      a.etag = plainHeld ? tag : gzipTag;  // the representation the client holds
      a.compressible = true;
      a.contentType = nullptr;
      return a;
    }
    Answer a = path == "/api/search" ? ApiSearch(s, query)
               : path == "/"         ? PageSearch(s, query)
                                     : ContactCard(s, query);
    a.compressible = true;
    // Only a whole answer is kept: not an error, not one cut by the time.
    if (a.status == 200 && !a.cutByTime) {
      a.cacheable = true;
      a.etag = tag;
    }
    return a;
  }
  if (path == "/robots.txt") {
    // The page may be found; the API and the cards are for people's clients.
    return Text(200, "User-agent: *\nDisallow: /api/\nDisallow: /kaart\n");
  }
  if (path == "/healthz") {
    std::string message;
    if (DirectoryOpens(*s.directories, &message)) return Text(200, "ok");
    LogFailure("/healthz", TextAsUtf8(message.c_str()));
    return Text(503, kDirectoryUnavailable);
  }
  Answer a = Text(200, s.metrics.Text(s.directories->Generation()));
  a.contentType = "text/plain; version=0.0.4; charset=utf-8";
  return a;
}

Answer Route(Service& s, const char* method, const std::string& uri,
             const RequestHeaders& headers, std::size_t* pathIndex) {
  Answer a = Routed(s, method, uri, headers, pathIndex);
  if (!a.preflight && uri.compare(0, 5, "/api/") == 0) a.allowOrigin = AllowedOrigin(s, headers.origin);
  return a;
}

void* LogUri(void* cls, const char* uri, MHD_Connection*) {
  Service& s = *static_cast<Service*>(cls);
  s.metrics.InFlight().fetch_add(1);
  auto* state = new RequestState;
  state->uri = uri != nullptr ? uri : "";
  state->start = std::chrono::steady_clock::now();
  s.lastRequestMs.store(SteadyMilliseconds(state->start), std::memory_order_relaxed);
  return state;
}

ConnectionWatch::Connection* WatchedConnection(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<ConnectionWatch::Connection*>(info->socket_context)
                         : nullptr;
}

void Completed(void* cls, MHD_Connection* connection, void** context,
               MHD_RequestTerminationCode) {
  Service& s = *static_cast<Service*>(cls);
  // The deadline of the connection's next request begins.
  ConnectionWatch::AnswerDone(WatchedConnection(connection), platform::MonotonicMilliseconds());
  auto* state = static_cast<RequestState*>(*context);
  if (state == nullptr) return;
  if (state->status != 0) s.accessLog.Write(*state);
  delete state;
  *context = nullptr;
  s.metrics.InFlight().fetch_sub(1);
}

// Each connection, from its start to its close, under the request deadline.
void ConnectionNotified(void* cls, MHD_Connection* connection, void** socketContext,
                        MHD_ConnectionNotificationCode code) {
  ConnectionWatch& watch = *static_cast<ConnectionWatch*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info != nullptr) *socketContext = watch.Started(info->connect_fd, platform::MonotonicMilliseconds());
    return;
  }
  // Called before the library closes the descriptor.
  watch.Closed(static_cast<ConnectionWatch::Connection*>(*socketContext));
  *socketContext = nullptr;
}

// The request as the library read it, for RefusalOf.
RequestShape ShapeOf(MHD_Connection* connection, const char* method, const std::string& target,
                     const char* version) {
  RequestShape shape;
  shape.method = method;
  shape.target = target;
  shape.version = version != nullptr ? version : "";
  MHD_get_connection_values_n(
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
         std::size_t valueSize) {
        // Nothing may be thrown through the library: out of memory, the
        // fields stop here, and the request's size then refuses it.
        try {
          static_cast<RequestShape*>(cls)->fields.push_back(
              {std::string(key, keySize), value != nullptr ? std::string(value, valueSize) : ""});
        } catch (const std::bad_alloc&) {
          return MHD_NO;
        }
        return MHD_YES;
      },
      &shape);
  const MHD_ConnectionInfo* size =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  if (size != nullptr) shape.headerBytes = size->header_size;
  return shape;
}

// ASCII only, whatever the locale.
bool SameAscii(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// The client of a request: the socket's address, or, on a connection from
// a trusted proxy, the last address of its (last) X-Forwarded-For, the one
// the proxy itself saw; the proxy's when that is missing or not an address.
platform::NetworkAddress ClientOf(const Guards& g, MHD_Connection* connection) {
  platform::NetworkAddress client;
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || !platform::AddressOfSocketAddress(info->client_addr, &client)) {
    return client;
  }
  if (std::find(g.trustedProxies.begin(), g.trustedProxies.end(), client) ==
      g.trustedProxies.end()) {
    return client;
  }
  const char* forwarded = nullptr;
  MHD_get_connection_values(
      connection, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char* value) {
        if (value != nullptr && SameAscii(key, "X-Forwarded-For")) {
          *static_cast<const char**>(cls) = value;
        }
        return MHD_YES;
      },
      &forwarded);
  if (forwarded == nullptr) return client;
  const char* last = std::strrchr(forwarded, ',');
  const char* begin = last != nullptr ? last + 1 : forwarded;
  const char* end = begin + std::strlen(begin);
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  platform::NetworkAddress hop;
  if (platform::ParseNetworkAddress(begin, static_cast<std::size_t>(end - begin), &hop)) client = hop;
  return client;
}

using HeaderList = std::vector<std::pair<const char*, std::string>>;

// The headers of an answer, in order: the same for every answer of the
// service, those an early refusal queues included. gzip: the body is
// compressed; close: the connection ends after it.
HeaderList ResponseHeaders(const Service& s, const Answer& a, bool gzip, bool close) {
  HeaderList list;
  auto add = [&list](const char* name, std::string value) {
    list.emplace_back(name, std::move(value));
  };
  if (a.contentType != nullptr) add("Content-Type", a.contentType);
  add("Content-Security-Policy", kContentSecurityPolicy);
  add("X-Content-Type-Options", "nosniff");
  if (a.cacheable) {
    add("Cache-Control", "public, max-age=" + std::to_string(s.cacheMaxAgeSeconds));
    add("ETag", a.etag);
  } else {
    add("Cache-Control", "no-store");
  }
  if (a.compressible) {
    add("Vary", s.corsOrigins.empty() ? "Accept-Encoding" : "Accept-Encoding, Origin");
  }
  if (gzip) add("Content-Encoding", "gzip");
  if (!a.allowOrigin.empty()) {
    add("Access-Control-Allow-Origin", a.allowOrigin);
    add("Access-Control-Expose-Headers", "ETag");
    if (a.preflight) {
      add("Access-Control-Allow-Methods", "GET, HEAD");
      add("Access-Control-Allow-Headers", "If-None-Match");
      add("Access-Control-Max-Age", "600");
    }
  }
  if (a.retryAfter) add("Retry-After", "1");
  if (a.allowGet) add("Allow", a.allowOptions ? "GET, HEAD, OPTIONS" : "GET, HEAD");
  if (!a.attachment.empty()) {
    add("Content-Disposition", "attachment; filename=\"" + a.attachment + "\"");
  }
  if (close || s.stopping.load(std::memory_order_relaxed)) add("Connection", "close");
  return list;
}

// Queues an answer made before routing (a refusal of the request's form, or
// of its client's rate), with the headers every answer carries, and counts
// and logs it as Access does.
MHD_Result QueueEarlyAnswer(Service& s, MHD_Connection* connection, RequestState& state,
                            const char* method, const Answer& a, bool close) {
  state.path = Metrics::PathIndex(state.uri.substr(0, state.uri.find('?')).c_str());
  state.status = a.status;
  state.method = method;
  state.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - state.start).count();
  state.bytes = std::strcmp(method, "HEAD") == 0 ? 0 : a.body.size();
  s.metrics.CountRequest(state.path, state.status, state.seconds);
  MHD_Response* response = MHD_create_response_from_buffer(
      a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  for (const auto& [name, value] : ResponseHeaders(s, a, false, close)) {
    MHD_add_response_header(response, name, value.c_str());
  }
  MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(a.status), response);
  MHD_destroy_response(response);
  return queued;
}

// An answer after its request's headers, whole: routed (a fault of the
// service answered as one), compressed when the client accepts it, and the
// response's headers in order.
struct Finished {
  Answer answer;
  HeaderList headers;
};

Finished FinishAnswer(Service& s, const char* method, const std::string& uri,
                      const RequestHeaders& headers, std::size_t* pathIndex) {
  Finished f;
  Answer& a = f.answer;
  try {
    a = Route(s, method, uri, headers, pathIndex);
  } catch (const FatalError& error) {
    // Out of memory, say: this request only, the reason in the log.
    LogFailure(uri.substr(0, uri.find('?')), TextAsUtf8(error.Text()));
    a = InternalFault(uri);
  } catch (const std::exception&) {
    a = InternalFault(uri);
  }
  // Small bodies are not worth the work; nor is a body nobody reads.
  constexpr std::size_t kCompressFrom = 512;
  bool gzip = false;
  if (a.compressible && a.body.size() >= kCompressFrom && AcceptsGzip(headers.acceptEncoding)) {
    std::string compressed;
    if (GzipCompress(a.body, &compressed)) {
      a.body = std::move(compressed);
      gzip = true;
      if (!a.etag.empty()) a.etag.insert(a.etag.size() - 1, "-gz");
    }
  }
  f.headers = ResponseHeaders(s, a, gzip, false);
  return f;
}

// Before a request is routed: at its headers, one whose form RefusalOf
// refuses is answered (and its connection closed, since where it ends is
// not known), and an absolute-form target is made an origin-form one; once
// it is read whole, the request deadline stops, and one past its client's
// rate is answered 429. True when the request was answered here, with the
// library's result in *result.
bool CheckedBeforeRouting(Service& s, MHD_Connection* connection, RequestState* state,
                          const char* method, const char* version, std::size_t uploadSize,
                          MHD_Result* result) {
  if (state == nullptr || state->status != 0) return false;
  if (!state->headersSeen) {
    const Refusal refusal = RefusalOf(ShapeOf(connection, method, state->uri, version));
    if (refusal.status != 0) {
      ConnectionWatch::RequestRead(WatchedConnection(connection));
      *result = QueueEarlyAnswer(s, connection, *state, method, Text(refusal.status, refusal.reason),
                                 true);
      return true;
    }
    state->uri = OriginForm(state->uri);
    return false;
  }
  if (uploadSize != 0) return false;
  ConnectionWatch::RequestRead(WatchedConnection(connection));
  Guards& g = *s.guards;
  if (g.rates != nullptr &&
      !g.rates->Admit(ClientOf(g, connection), platform::MonotonicMilliseconds())) {
    Answer a = Text(429, "Te veel vragen van dit adres; probeer het zo weer.");
    a.retryAfter = true;
    *result = QueueEarlyAnswer(s, connection, *state, method, a, false);
    return true;
  }
  return false;
}

// CheckedBeforeRouting, with nothing thrown through the library: memory
// that runs out on the way closes the connection (*result MHD_NO).
bool AnsweredBeforeRouting(Service& s, MHD_Connection* connection, RequestState* state,
                           const char* method, const char* version, std::size_t uploadSize,
                           MHD_Result* result) {
  try {
    return CheckedBeforeRouting(s, connection, state, method, version, uploadSize, result);
  } catch (const std::bad_alloc&) {
  } catch (const FatalError&) {
  }
  *result = MHD_NO;
  return true;
}

MHD_Result Access(void* cls, MHD_Connection* connection, const char*, const char* method,
                  const char* version, const char*, std::size_t* uploadSize, void** context) {
  Service& s = *static_cast<Service*>(cls);
  auto* state = static_cast<RequestState*>(*context);
  MHD_Result early;
  if (AnsweredBeforeRouting(s, connection, state, method, version, *uploadSize, &early)) return early;
  if (state == nullptr || state->status != 0) {
    // A body after the answer is queued is read and dropped.
    *uploadSize = 0;
    return MHD_YES;
  }
  // The answer comes at the second call, once a body (which no path takes)
  // has been read: one queued at the first closes the connection.
  if (!state->headersSeen) {
    state->headersSeen = true;
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  RequestHeaders headers;
  headers.ifNoneMatch = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "If-None-Match");
  headers.acceptEncoding =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Accept-Encoding");
  headers.origin = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Origin");
  headers.corsMethod =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Access-Control-Request-Method");
  Finished f = FinishAnswer(s, method, state->uri, headers, &state->path);
  const Answer& a = f.answer;
  *uploadSize = 0;
  state->status = a.status;
  // Counted before the answer leaves, so that a client who reads it and then
  // asks /metrics finds it counted.
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - state->start).count();
  s.metrics.CountRequest(state->path, state->status, seconds);
  state->method = method;
  state->seconds = seconds;
  state->bytes = std::strcmp(method, "HEAD") == 0 ? 0 : a.body.size();
  MHD_Response* response = MHD_create_response_from_buffer(
      a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  for (const auto& [name, value] : f.headers) {
    MHD_add_response_header(response, name, value.c_str());
  }
  MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(a.status), response);
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

int Serve(const ServiceOptions& options) {
  platform::BlockStopSignals();
  // A service's descriptors are its connections and its workers' files.
  const platform::DescriptorLimit limit = platform::RaiseDescriptorLimit();
  WorkerDirectories directories(options.folder, options.handlerSpec);
  // A directory that does not open now would make every answer an error:
  // the start fails instead, with the reason, so that whoever started the
  // service (systemd) sees why and may try again. The workers open their
  // own; this thread's is let go at once, once its descriptors are counted.
  std::string reason;
  const std::uint64_t before = platform::OpenDescriptorCount();
  if (!DirectoryOpens(directories, &reason)) {
    Fail(false, "zoekbaak-server: %s", TextAsUtf8(reason.c_str()).c_str());
  }
  const std::uint64_t opened = platform::OpenDescriptorCount();
  directories.Drop();
  DescriptorNeeds needs;
  needs.limit = limit.soft;
  needs.inUse = platform::OpenDescriptorCount() + 1;  // and the listening socket
  needs.perDirectory = opened > before ? opened - before : 0;
  needs.threads = options.threads;
  needs.processors = platform::WorkerThreads::ProcessorCount();
  const DescriptorPlan plan = PlanDescriptors(needs);
  if (!plan.fits) {
    Fail(false,
         "zoekbaak-server: %llu open bestanden toegestaan, %llu nodig: %llu in gebruik en %llu "
         "reserve, %u werkers van elk %llu (%llu voor de gids, %llu voor de gebeurtenislus) en "
         "ten minste %llu verbindingen; geef minder --threads of sta meer open bestanden toe "
         "(ulimit -n, LimitNOFILE=)",
         static_cast<unsigned long long>(needs.limit), static_cast<unsigned long long>(plan.needed),
         static_cast<unsigned long long>(needs.inUse),
         static_cast<unsigned long long>(kSpareDescriptors), plan.threads,
         static_cast<unsigned long long>(plan.perWorker),
         static_cast<unsigned long long>(needs.perDirectory),
         static_cast<unsigned long long>(kDescriptorsPerLoop),
         static_cast<unsigned long long>(kMinConnections));
  }
  const unsigned threads = plan.threads;
  if (options.threads == 0 && threads < needs.processors) {
    char note[256];
    std::snprintf(note, sizeof note,
                  "zoekbaak-server: %u werkers in plaats van %u: %llu open bestanden toegestaan, "
                  "een werker houdt er %llu open\n",
                  threads, needs.processors, static_cast<unsigned long long>(needs.limit),
                  static_cast<unsigned long long>(plan.perWorker));
    OutputStream::StandardError().WriteQuietly(note, std::strlen(note));
  }
  Guards guards(std::int64_t{options.requestDeadlineSeconds} * 1000);
  guards.trustedProxies = options.trustedProxies;
  if (options.rateLimit != 0) guards.rates = std::make_unique<RateLimiter>(options.rateLimit);
  Service s;
  s.guards = &guards;
  s.directories = &directories;
  s.limits.timeLimitSeconds = options.timeLimitSeconds;
  s.cacheMaxAgeSeconds = options.cacheMaxAgeSeconds;
  s.corsOrigins = options.corsOrigins;
  s.maxEnquiries = options.maxEnquiries >= 0 ? options.maxEnquiries : 2 * std::int64_t{threads};

  char bound[256];
  int socket = platform::OpenListeningSocket(options.listen, bound, sizeof bound);
  if (socket < 0) Fail(false, "%s", bound);
  // The library's strictest reading of requests (MHD_OPTION_STRICT_FOR_CLIENT
  // 1: an HTTP/1.1 request without Host, or a target with blanks, is
  // refused); AnsweredBeforeRouting refuses what it lets through. Its
  // connection timeout counts from the last byte; the request deadline
  // (ConnectionWatch) from the connection's start.
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC, 0, nullptr, nullptr, &Access, &s,
      MHD_OPTION_LISTEN_SOCKET, socket, MHD_OPTION_THREAD_POOL_SIZE, threads,
      MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_URI_LOG_CALLBACK, &LogUri, &s,
      MHD_OPTION_NOTIFY_COMPLETED, &Completed, &s, MHD_OPTION_NOTIFY_CONNECTION,
      &ConnectionNotified, &guards.watch, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<std::size_t>(64 * 1024), MHD_OPTION_CONNECTION_TIMEOUT, 30u,
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(plan.connections),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(options.maxConnectionsPerAddress),
      MHD_OPTION_END);
  if (daemon == nullptr) {
    platform::CloseSocket(socket);
    Fail(false, "De webdienst kan niet starten op %s", bound);
  }
  // A few times a second: connections past the request deadline are cut,
  // DIR is looked at (once a second), a replaced directory that no worker
  // uses is let go, and the rate limit forgets clients that are quiet.
  PeriodicTask housekeeping(std::chrono::milliseconds(250), [&] {
    const std::int64_t now = platform::MonotonicMilliseconds();
    s.metrics.CountCutConnections(guards.watch.CutOverdue(now));
    directories.CheckForNewDirectory();
    directories.ReleaseReplaced();
    if (guards.rates != nullptr) guards.rates->Expire(now);
  });
  if (!s.accessLog.Note(std::string("listening on ") + bound + "\n")) {
    MHD_stop_daemon(daemon);  // closes the listening socket too
    Fail(true, "zoekbaak-server: kan niet schrijven naar de standaarduitvoer: ");
  }

  platform::WaitForStopSignal();
  // No new connections; the requests in flight are answered, each closing
  // its connection after it (a keep-alive client would otherwise go on
  // asking, and no moment would come without a request in flight); then
  // the idle connections are closed and the workers end.
  s.stopping.store(true);
  int listening = MHD_quiesce_daemon(daemon);
  // Done once nothing is in flight and no request came for a moment: a
  // keep-alive client that had its answer just before the stop sends its
  // next request within that moment (and has it answered, with the close),
  // while one that sends nothing is idle and may be closed.
  constexpr std::int64_t kQuietMs = 100;
  const auto begun = std::chrono::steady_clock::now();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now - begun > std::chrono::seconds(kStopWaitSeconds)) break;
    const bool quiet =
        SteadyMilliseconds(now) - s.lastRequestMs.load(std::memory_order_relaxed) >= kQuietMs;
    if (s.metrics.InFlight().load() == 0 && quiet) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  MHD_stop_daemon(daemon);
  if (listening >= 0) platform::CloseSocket(listening);
  OutputStream::StandardOutput().Close();
  return 0;
}

struct LocalService::State {
  explicit State(const ServiceOptions& options)
      : directories(options.folder, options.handlerSpec) {
    std::string reason;
    if (!DirectoryOpens(directories, &reason)) {
      Fail(false, "zoekbaak-server: %s", TextAsUtf8(reason.c_str()).c_str());
    }
    s.directories = &directories;
    s.limits.timeLimitSeconds = options.timeLimitSeconds;
    s.cacheMaxAgeSeconds = options.cacheMaxAgeSeconds;
    s.corsOrigins = options.corsOrigins;
    s.maxEnquiries = options.maxEnquiries >= 0 ? options.maxEnquiries : 2;
  }
  WorkerDirectories directories;
  Service s;
};

LocalService::LocalService(const ServiceOptions& options) : state_(new State(options)) {}

LocalService::~LocalService() { delete state_; }

ServedRequest LocalService::Answer(
    const char* method, const std::string& target,
    const std::vector<std::pair<std::string, std::string>>& headers) {
  auto lookup = [&headers](const char* name) -> const char* {
    for (const auto& [key, value] : headers) {
      if (key.size() != std::strlen(name)) continue;
      bool same = true;
      for (std::size_t i = 0; i < key.size() && same; ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        same = lower(key[i]) == lower(name[i]);
      }
      if (same) return value.c_str();
    }
    return nullptr;
  };
  RequestHeaders request;
  request.ifNoneMatch = lookup("If-None-Match");
  request.acceptEncoding = lookup("Accept-Encoding");
  request.origin = lookup("Origin");
  request.corsMethod = lookup("Access-Control-Request-Method");
  std::size_t path = 0;
  Finished f = FinishAnswer(state_->s, method, target, request, &path);
  ServedRequest served;
  served.status = f.answer.status;
  for (auto& [name, value] : f.headers) served.headers.emplace_back(name, std::move(value));
  served.body = std::strcmp(method, "HEAD") == 0 ? std::string() : std::move(f.answer.body);
  return served;
}
