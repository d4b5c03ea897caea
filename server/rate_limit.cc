#include "server/rate_limit.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>

namespace {

// splitmix64's finaliser: every bit of the result depends on every bit of x.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

std::size_t RateLimiter::KeyHash::operator()(const Key& key) const {
  // Seeded at random, so that no client can pick addresses that fall into
  // one bucket of the table.
  return static_cast<std::size_t>(Mix(key.high ^ seed) ^ Mix(key.low + seed));
}

RateLimiter::RateLimiter(std::uint32_t perSecond, std::size_t maxClients)
    : perSecond_(perSecond),
      capacity_(std::int64_t{perSecond} * 1000),
      maxPerShard_(maxClients / kShards > 0 ? maxClients / kShards : 1) {
  std::random_device random;
  seed_ = (std::uint64_t{random()} << 32) ^ random();
  for (std::unique_ptr<Shard>& shard : shards_) {
    shard = std::make_unique<Shard>(seed_);
    shard->shared.tokens = capacity_;
  }
}

RateLimiter::Key RateLimiter::KeyOf(const platform::NetworkAddress& client) {
  Key key;
  std::memcpy(&key.high, client.bytes, 8);
  // IPv4: the whole address; IPv6: its /64.
  if (client.IsIpv4()) std::memcpy(&key.low, client.bytes + 8, 8);
  return key;
}

bool RateLimiter::Full(const Bucket& bucket, std::int64_t nowMs) const {
  return bucket.tokens + perSecond_ * (nowMs - bucket.atMs) >= capacity_;
}

bool RateLimiter::Take(Bucket& bucket, std::int64_t nowMs) const {
  if (nowMs > bucket.atMs) {
    // perSecond requests a second are perSecond thousandths a millisecond.
    const std::int64_t elapsed = nowMs - bucket.atMs;
    bucket.tokens = elapsed >= capacity_ / (perSecond_ > 0 ? perSecond_ : 1)
                        ? capacity_
                        : std::min(capacity_, bucket.tokens + perSecond_ * elapsed);
    bucket.atMs = nowMs;
  }
  if (bucket.tokens < 1000) return false;
  bucket.tokens -= 1000;
  return true;
}

bool RateLimiter::Admit(const platform::NetworkAddress& client, std::int64_t nowMs) {
  const Key key = KeyOf(client);
  Shard& shard = *shards_[Mix(key.high ^ key.low ^ ~seed_) % kShards];
  std::lock_guard<std::mutex> hold(shard.lock);
  auto found = shard.clients.find(key);
  if (found == shard.clients.end()) {
    if (shard.clients.size() >= maxPerShard_) return Take(shard.shared, nowMs);
    found = shard.clients.emplace(key, Bucket{capacity_, nowMs}).first;
  }
  return Take(found->second, nowMs);
}

void RateLimiter::Expire(std::int64_t nowMs) {
  for (std::unique_ptr<Shard>& shard : shards_) {
    std::lock_guard<std::mutex> hold(shard->lock);
    for (auto at = shard->clients.begin(); at != shard->clients.end();) {
      at = Full(at->second, nowMs) ? shard->clients.erase(at) : std::next(at);
    }
  }
}

std::size_t RateLimiter::Clients() const {
  std::size_t count = 0;
  for (const std::unique_ptr<Shard>& shard : shards_) {
    std::lock_guard<std::mutex> hold(shard->lock);
    count += shard->clients.size();
  }
  return count;
}
