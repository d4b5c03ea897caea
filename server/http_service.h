#ifndef ZOEKBAAK_SERVER_HTTP_SERVICE_H_
#define ZOEKBAAK_SERVER_HTTP_SERVICE_H_

#include <cstdint>

// The options of zoekbaak-server.
struct ServiceOptions {
  const char* folder = nullptr;       // DIR
  const char* handlerSpec = nullptr;  // --handler SPEC
  const char* listen = "127.0.0.1:8080";
  std::uint32_t threads = 0;          // 0: the processor count
  std::int32_t timeLimitSeconds = 5;
  std::int64_t maxEnquiries = -1;     // -1: threads x 2
};

// Serves the page, the API, /healthz and /metrics on libmicrohttpd's thread
// pool (epoll) until SIGINT or SIGTERM; then stops taking connections,
// answers the requests in flight and returns 0. Writes "listening on
// ADDR:PORT" to standard output once the socket listens. Raises a
// FatalError ("zoekbaak-server: " and the reason) when the directory or its
// handler cannot be opened and its subscriber table read at the start, and
// when the socket cannot be opened or the daemon not started.
int Serve(const ServiceOptions& options);

#endif  // ZOEKBAAK_SERVER_HTTP_SERVICE_H_
