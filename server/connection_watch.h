#ifndef ZOEKBAAK_SERVER_CONNECTION_WATCH_H_
#define ZOEKBAAK_SERVER_CONNECTION_WATCH_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

// The deadline of a request: a connection has deadlineMs from its start, or
// from the end of its last answer, until its next request is read whole
// (the headers, and a body if it has one); one that has not sent it by then
// is shut down (platform::ShutdownSocket), and libmicrohttpd, reading the
// end of the stream, closes it.
//
// The library's own timeout (MHD_OPTION_CONNECTION_TIMEOUT) counts the
// seconds since the last byte, so a client that sends a byte a second keeps
// a connection, and a worker's slot of it, for as long as it likes; this
// counts from the start instead. The library tells of each connection
// (MHD_OPTION_NOTIFY_CONNECTION: Started and Closed, on the connection's
// worker thread), the service of each request read (RequestRead) and
// answered (AnswerDone); the housekeeping thread calls CutOverdue a few
// times a second. Closed comes before the library closes the descriptor,
// and CutOverdue shuts descriptors down under the same lock, so it never
// touches a descriptor that was closed and perhaps reused.
//
// An idle keep-alive connection waits for its next request under the same
// deadline, so it is closed deadlineMs after its last answer.
//
// Thread-safety: every method may be called on any thread; Started, Closed
// and CutOverdue take a lock, RequestRead and AnswerDone only atomics.
class ConnectionWatch {
 public:
  struct Connection;

  explicit ConnectionWatch(std::int64_t deadlineMs) : deadlineMs_(deadlineMs) {}
  ~ConnectionWatch();
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  // A connection on descriptor began at nowMs (milliseconds, monotonic);
  // its request is awaited. The pointer is the connection's until Closed.
  Connection* Started(int descriptor, std::int64_t nowMs);
  // Its request is read: no deadline until its answer is done.
  static void RequestRead(Connection* connection);
  // Its answer was sent (or given up) at nowMs: the next request is awaited.
  static void AnswerDone(Connection* connection, std::int64_t nowMs);
  // It is closed: forgotten. REQUIRES: before its descriptor is closed.
  void Closed(Connection* connection);

  // Shuts down every connection whose request is past its deadline at
  // nowMs, each once; how many.
  std::size_t CutOverdue(std::int64_t nowMs);

  // The connections open now.
  std::size_t Open() const;

 private:
  const std::int64_t deadlineMs_;
  mutable std::mutex lock_;
  std::unordered_set<Connection*> open_;
};

#endif  // ZOEKBAAK_SERVER_CONNECTION_WATCH_H_
