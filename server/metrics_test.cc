#include "server/metrics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The value of the line that starts with name in the exposition text.
std::string Value(const std::string& text, const std::string& name) {
  std::size_t at = text.find("\n" + name + " ");
  if (at == std::string::npos) return "<none>";
  at += name.size() + 2;
  return text.substr(at, text.find('\n', at) - at);
}

// A histogram bucket counts the requests at or below its bound, the ones
// below included (cumulative); +Inf and _count are all of them.
TEST(Metrics, LatencyBucketsAreCumulativeAndIncludeTheirBound) {
  Metrics metrics;
  const std::size_t api = Metrics::PathIndex("/api/search");
  for (double seconds : {0.0001, 0.0005, 0.0006, 0.003, 5.0, 6.0}) {
    metrics.CountRequest(api, 200, seconds);
  }
  metrics.CountRequest(Metrics::PathIndex("/nergens"), 404, 0.01);
  const std::string text = metrics.Text(3);
  const std::string bucket = "zoekbaak_http_request_duration_seconds_bucket";
  EXPECT_EQ(Value(text, bucket + "{le=\"0.0005\"}"), "2");
  EXPECT_EQ(Value(text, bucket + "{le=\"0.001\"}"), "3");
  EXPECT_EQ(Value(text, bucket + "{le=\"0.0025\"}"), "3");
  EXPECT_EQ(Value(text, bucket + "{le=\"0.005\"}"), "4");
  EXPECT_EQ(Value(text, bucket + "{le=\"0.01\"}"), "5");
  EXPECT_EQ(Value(text, bucket + "{le=\"2.5\"}"), "5");
  EXPECT_EQ(Value(text, bucket + "{le=\"5\"}"), "6");
  EXPECT_EQ(Value(text, bucket + "{le=\"+Inf\"}"), "7");
  EXPECT_EQ(Value(text, "zoekbaak_http_request_duration_seconds_count"), "7");
  EXPECT_EQ(Value(text, "zoekbaak_http_request_duration_seconds_sum"), "11.014200");
  EXPECT_EQ(Value(text, "zoekbaak_http_requests_total{path=\"/api/search\",status=\"200\"}"), "6");
  EXPECT_EQ(Value(text, "zoekbaak_http_requests_total{path=\"other\",status=\"404\"}"), "1");
  EXPECT_EQ(Value(text, "zoekbaak_http_requests_total{path=\"/\",status=\"200\"}"), "0");
  EXPECT_EQ(Value(text, "zoekbaak_directory_generation"), "3");
}

}  // namespace
