/*
 * Counts requests by path and status and by duration, and writes the counts out in the Prometheus
 * text format. A path is first turned into an index by PathIndex, CountRequest adds to the
 * counters under that index, and Text reads them back. The counters are atomics used with relaxed
 * order, so threads can count without a lock, but a text made meanwhile is no snapshot of one
 * moment.
 */
#include "server/metrics.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// The last entry of kPaths is not compared: it is the label for whatever matches no other. Unknown
// paths thus share one row, and requests cannot add new series.
std::size_t Metrics::PathIndex(const char* path) {
  for (std::size_t i = 0; i + 1 < kPathCount; ++i) {
    if (std::strcmp(path, kPaths[i]) == 0) return i;
  }
  return kPathCount - 1;
}

// path must be an index from PathIndex, as it is used unchecked. A status outside kStatuses adds
// to no request counter but still enters the histogram.
void Metrics::CountRequest(std::size_t path, int status, double seconds) {
  for (std::size_t s = 0; s < kStatusCount; ++s) {
    if (kStatuses[s] == status) requests_[path][s].fetch_add(1, std::memory_order_relaxed);
  }
  // A duration equal to a bound stays in that bucket, as the label le (less or equal) asks. One
  // above all bounds ends at kBucketCount, the extra slot for +Inf.
  std::size_t bucket = 0;
  while (bucket < kBucketCount && seconds > kBuckets[bucket]) ++bucket;
  latency_[bucket].fetch_add(1, std::memory_order_relaxed);
  // The sum is kept in whole microseconds, so an integer add suffices: 0.0123456 s is added as
  // 12346, and Text divides by 1e6 again.
  latencyMicroseconds_.fetch_add(static_cast<std::uint64_t>(std::llround(seconds * 1e6)),
                                 std::memory_order_relaxed);
}

namespace {

// Lets the compiler check the arguments against the format, hence the casts to long long types
// below.
void Line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string& out, const char* format, ...) {
  // Longer text is cut to 255 characters, and the newline is still added.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
  out += '\n';
}

}  // namespace

std::string Metrics::Text(std::uint64_t generation) const {
  std::string out;
  Line(out, "# HELP zoekbaak_http_requests_total Requests answered, by path and status.");
  Line(out, "# TYPE zoekbaak_http_requests_total counter");
  // Combinations still at 0 are written too, so each series exists from the start.
  for (std::size_t p = 0; p < kPathCount; ++p) {
    for (std::size_t s = 0; s < kStatusCount; ++s) {
      Line(out, "zoekbaak_http_requests_total{path=\"%s\",status=\"%d\"} %llu", kPaths[p],
           kStatuses[s],
           static_cast<unsigned long long>(requests_[p][s].load(std::memory_order_relaxed)));
    }
  }
  Line(out, "# HELP zoekbaak_http_request_duration_seconds Time from a request's arrival until its answer is ready.");
  Line(out, "# TYPE zoekbaak_http_request_duration_seconds histogram");
  // The slots hold separate counts, but the format wants running totals: slots of 3, 2 and 1 give
  // 3, 5 and, for +Inf, 6.
  std::uint64_t cumulative = 0;
  for (std::size_t b = 0; b < kBucketCount; ++b) {
    cumulative += latency_[b].load(std::memory_order_relaxed);
    Line(out, "zoekbaak_http_request_duration_seconds_bucket{le=\"%g\"} %llu", kBuckets[b],
         static_cast<unsigned long long>(cumulative));
  }
  // This total serves both +Inf and the count line, so the two agree even while requests are being
  // counted.
  cumulative += latency_[kBucketCount].load(std::memory_order_relaxed);
  Line(out, "zoekbaak_http_request_duration_seconds_bucket{le=\"+Inf\"} %llu",
       static_cast<unsigned long long>(cumulative));
  Line(out, "zoekbaak_http_request_duration_seconds_sum %.6f",
       static_cast<double>(latencyMicroseconds_.load(std::memory_order_relaxed)) / 1e6);
  Line(out, "zoekbaak_http_request_duration_seconds_count %llu",
       static_cast<unsigned long long>(cumulative));
  Line(out, "# HELP zoekbaak_enquiries_cut_by_time_total Enquiries that the time limit stopped.");
  Line(out, "# TYPE zoekbaak_enquiries_cut_by_time_total counter");
  Line(out, "zoekbaak_enquiries_cut_by_time_total %llu",
       static_cast<unsigned long long>(cutByTime_.load(std::memory_order_relaxed)));
  Line(out, "# HELP zoekbaak_connections_cut_total Connections closed for not sending a request within its deadline.");
  Line(out, "# TYPE zoekbaak_connections_cut_total counter");
  Line(out, "zoekbaak_connections_cut_total %llu",
       static_cast<unsigned long long>(cutConnections_.load(std::memory_order_relaxed)));
  Line(out, "# HELP zoekbaak_enquiries_in_progress Enquiries running now.");
  Line(out, "# TYPE zoekbaak_enquiries_in_progress gauge");
  Line(out, "zoekbaak_enquiries_in_progress %lld",
       static_cast<long long>(concurrent_.load(std::memory_order_relaxed)));
  Line(out, "# HELP zoekbaak_http_requests_in_progress Requests arrived and not yet answered.");
  Line(out, "# TYPE zoekbaak_http_requests_in_progress gauge");
  Line(out, "zoekbaak_http_requests_in_progress %lld",
       static_cast<long long>(inFlight_.load(std::memory_order_relaxed)));
  Line(out, "# HELP zoekbaak_directory_generation The directory's generation, one up at each reload.");
  Line(out, "# TYPE zoekbaak_directory_generation gauge");
  Line(out, "zoekbaak_directory_generation %llu", static_cast<unsigned long long>(generation));
  return out;
}
