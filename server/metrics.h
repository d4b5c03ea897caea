#ifndef ZOEKBAAK_SERVER_METRICS_H_
#define ZOEKBAAK_SERVER_METRICS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// The service's counters, for GET /metrics in the Prometheus text format.
// Every value is an atomic updated without a lock; a reader sees each value
// as it was at some moment, not all of them at one moment.
class Metrics {
 public:
  // The paths that are counted on their own; every other path is "other".
  static constexpr const char* kPaths[] = {"/",        "/api/search", "/api/openapi.json",
                                           "/kaart",   "/healthz",    "/metrics",
                                           "other"};
  // The statuses the service answers with.
  static constexpr int kStatuses[] = {200, 204, 304, 400, 404, 405, 413, 429, 500, 503};
  // Upper bounds of the latency buckets, in seconds.
  static constexpr double kBuckets[] = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                        0.05,   0.1,   0.25,   0.5,   1,     2.5, 5};

  // The index in kPaths of the request's path.
  static std::size_t PathIndex(const char* path);

  // One answered request: its path's index, status and the seconds from its
  // arrival until its answer was ready.
  void CountRequest(std::size_t path, int status, double seconds);
  void CountCutByTime() { cutByTime_.fetch_add(1, std::memory_order_relaxed); }
  // Connections closed for not sending their request within its deadline.
  void CountCutConnections(std::uint64_t count) {
    if (count != 0) cutConnections_.fetch_add(count, std::memory_order_relaxed);
  }
  // The enquiries running now, up and down.
  std::atomic<std::int64_t>& Concurrent() { return concurrent_; }

  // The requests arrived and not yet ended, up and down.
  std::atomic<std::int64_t>& InFlight() { return inFlight_; }

  // The exposition text, with the directory's generation.
  std::string Text(std::uint64_t generation) const;

 private:
  static constexpr std::size_t kPathCount = sizeof kPaths / sizeof kPaths[0];
  static constexpr std::size_t kStatusCount = sizeof kStatuses / sizeof kStatuses[0];
  static constexpr std::size_t kBucketCount = sizeof kBuckets / sizeof kBuckets[0];
  std::atomic<std::uint64_t> requests_[kPathCount][kStatusCount] = {};
  // Per bucket the requests at or below its bound (not cumulative here; the
  // text adds them up); the last one counts those above every bound.
  std::atomic<std::uint64_t> latency_[kBucketCount + 1] = {};
  std::atomic<std::uint64_t> latencyMicroseconds_{0};
  std::atomic<std::uint64_t> cutByTime_{0};
  std::atomic<std::uint64_t> cutConnections_{0};
  std::atomic<std::int64_t> concurrent_{0};
  std::atomic<std::int64_t> inFlight_{0};
};

#endif  // ZOEKBAAK_SERVER_METRICS_H_
