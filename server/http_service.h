#ifndef ZOEKBAAK_SERVER_HTTP_SERVICE_H_
#define ZOEKBAAK_SERVER_HTTP_SERVICE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/service.h"

// The options of zoekbaak-server.
struct ServiceOptions {
  const char* folder = nullptr;       // DIR
  const char* handlerSpec = nullptr;  // --handler SPEC
  const char* listen = "127.0.0.1:8080";
  std::uint32_t threads = 0;          // 0: the processor count
  std::int32_t timeLimitSeconds = 5;
  std::int64_t maxEnquiries = -1;     // -1: threads x 2
  // How long a client or cache may keep a search's answer (Cache-Control
  // max-age): a directory changes only when it is published anew.
  std::int32_t cacheMaxAgeSeconds = 60;
  // --cors-origin: the origins whose pages may call the API ("*": any);
  // none: no CORS headers, and OPTIONS is 405.
  std::vector<std::string> corsOrigins;
  std::uint32_t maxConnectionsPerAddress = 64;  // 0: no bound
  // A connection's time to send its (next) request whole, from its start or
  // its last answer; then it is closed.
  std::int32_t requestDeadlineSeconds = 10;
  std::uint32_t rateLimit = 0;        // requests a second per client; 0: none
  std::vector<platform::NetworkAddress> trustedProxies;  // --trusted-proxy
};

// Serves the page, the API, /healthz and /metrics on libmicrohttpd's thread
// pool (epoll) until SIGINT or SIGTERM; then stops taking connections,
// answers the requests in flight and returns 0. Writes "listening on
// ADDR:PORT" to standard output once the socket listens. Raises a
// FatalError ("zoekbaak-server: " and the reason) when the directory or its
// handler cannot be opened and its subscriber table read at the start, when
// the descriptors allowed (raised to the hard limit first) cannot hold the
// workers' directories and a few connections (with --threads; without it
// fewer workers are started, with a note on standard error), and when the
// socket cannot be opened or the daemon not started.
int Serve(const ServiceOptions& options);

// One request's answer as the service gives it on a connection: its status,
// its headers in order and its body.
struct ServedRequest {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The service's answers without a connection, for a fuzz target or a test:
// the directory of options opened as Serve opens it (raising as it does),
// and each request after its headers answered by the same code as a
// connection's (what libmicrohttpd refuses before, and the limits of
// connections and rates, stay out). One thread at a time.
class LocalService {
 public:
  explicit LocalService(const ServiceOptions& options);
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // headers: the request's, by name as sent (compared case aside).
  ServedRequest Answer(const char* method, const std::string& target,
                       const std::vector<std::pair<std::string, std::string>>& headers);

 private:
  struct State;
  State* state_;
};

#endif  // ZOEKBAAK_SERVER_HTTP_SERVICE_H_
