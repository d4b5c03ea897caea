// The rate limit's token buckets, worked out by hand: N requests a second,
// N at most at once.

#include "server/rate_limit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

platform::NetworkAddress Address(const char* text) {
  platform::NetworkAddress address;
  EXPECT_TRUE(platform::ParseNetworkAddress(text, std::strlen(text), &address)) << text;
  return address;
}

// How many of count requests at nowMs are admitted.
int Admitted(RateLimiter& limiter, const char* client, std::int64_t nowMs, int count) {
  int admitted = 0;
  for (int i = 0; i < count; ++i) admitted += limiter.Admit(Address(client), nowMs);
  return admitted;
}

TEST(RateLimiter, AdmitsABurstOfNThenNASecond) {
  RateLimiter limiter(5);
  // A new client's bucket is full: 5 at once, then none.
  EXPECT_EQ(Admitted(limiter, "192.0.2.1", 1000, 8), 5);
  // One request comes back every 200 ms: not at 199 ms, at 200 ms.
  EXPECT_EQ(Admitted(limiter, "192.0.2.1", 1199, 1), 0);
  EXPECT_EQ(Admitted(limiter, "192.0.2.1", 1200, 2), 1);
  // 600 ms later three, and no more.
  EXPECT_EQ(Admitted(limiter, "192.0.2.1", 1800, 5), 3);
  // Quiet for long: full again, but never more than 5.
  EXPECT_EQ(Admitted(limiter, "192.0.2.1", 60000, 10), 5);
}

TEST(RateLimiter, CountsEachAddressAndEachIpv6NetworkApart) {
  RateLimiter limiter(2);
  EXPECT_EQ(Admitted(limiter, "192.0.2.1", 0, 3), 2);
  EXPECT_EQ(Admitted(limiter, "192.0.2.2", 0, 3), 2);
  // An IPv4 address and the same as IPv4-mapped IPv6 are one client.
  EXPECT_EQ(Admitted(limiter, "::ffff:192.0.2.1", 0, 1), 0);
  // The addresses of one /64 are one client; another /64 is another.
  EXPECT_EQ(Admitted(limiter, "2001:db8:1:2::1", 0, 1), 1);
  EXPECT_EQ(Admitted(limiter, "2001:db8:1:2:ffff::9", 0, 3), 1);
  EXPECT_EQ(Admitted(limiter, "2001:db8:1:3::1", 0, 3), 2);
}

TEST(RateLimiter, ForgetsClientsASecondAfterTheirLastRequest) {
  RateLimiter limiter(4);
  Admitted(limiter, "192.0.2.1", 0, 4);    // empty at 0, full again at 1000
  Admitted(limiter, "192.0.2.2", 500, 1);  // at 500
  EXPECT_EQ(limiter.Clients(), 2u);
  limiter.Expire(999);
  EXPECT_EQ(limiter.Clients(), 2u);
  limiter.Expire(1000);
  EXPECT_EQ(limiter.Clients(), 1u);
  // A refused request counts as one too: 192.0.2.2 asks again at 1200.
  Admitted(limiter, "192.0.2.2", 1200, 1);
  limiter.Expire(1500);
  EXPECT_EQ(limiter.Clients(), 1u);
  limiter.Expire(2200);
  EXPECT_EQ(limiter.Clients(), 0u);
  // Forgotten, it starts again with a full bucket, as a new client does.
  EXPECT_EQ(Admitted(limiter, "192.0.2.1", 2200, 5), 4);
}

// Letting some clients go leaves every other one found where it was: its
// bucket as it was, not a new one.
TEST(RateLimiter, FindsTheClientsLeftAfterOthersAreLetGo) {
  RateLimiter limiter(1, 2048);
  auto client = [](int i) {
    return "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
  };
  int admitted = 0;
  for (int i = 0; i < 1000; ++i) admitted += Admitted(limiter, client(i).c_str(), i < 500 ? 0 : 600, 1);
  EXPECT_EQ(admitted, 1000);
  limiter.Expire(1000);  // the first 500 go, the others asked 400 ms ago
  EXPECT_EQ(limiter.Clients(), 500u);
  // The others have 0.4 of a request: each is found, and refused (before
  // the first 500 come back and fill the places they left).
  for (int i = 500; i < 1000; ++i) {
    EXPECT_FALSE(limiter.Admit(Address(client(i).c_str()), 1000)) << client(i);
  }
  EXPECT_EQ(limiter.Clients(), 500u);
  // The first 500 are new, with a full bucket.
  int again = 0;
  for (int i = 0; i < 500; ++i) again += Admitted(limiter, client(i).c_str(), 1000, 1);
  EXPECT_EQ(again, 500);
  EXPECT_EQ(limiter.Clients(), 1000u);
}

TEST(RateLimiter, HoldsAtMostItsBoundOfClientsAndTheRestShareBuckets) {
  // 16 shards of one client each.
  RateLimiter limiter(3, 16);
  int admitted = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string client = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    admitted += Admitted(limiter, client.c_str(), 0, 1);
  }
  EXPECT_LE(limiter.Clients(), 16u);
  // Each shard: its one client's 3 and the shared bucket's 3.
  EXPECT_LE(admitted, 16 * 3 * 2);
  EXPECT_GE(admitted, 3);
  // Once they are quiet, the table empties and new clients get buckets of
  // their own.
  limiter.Expire(1000);
  EXPECT_EQ(limiter.Clients(), 0u);
  EXPECT_EQ(Admitted(limiter, "192.0.2.77", 1000, 4), 3);
}

}  // namespace
