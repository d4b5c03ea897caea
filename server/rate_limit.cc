#include "server/rate_limit.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "base/fail.h"

namespace {

// splitmix64's finaliser: every bit of the result depends on every bit of x.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The key of a client: an IPv4 address whole, an IPv6 address's /64.
void KeyOf(const platform::NetworkAddress& client, std::uint64_t* high, std::uint64_t* low) {
  std::memcpy(high, client.bytes, 8);
  *low = 0;
  if (client.IsIpv4()) std::memcpy(low, client.bytes + 8, 8);
}

}  // namespace

RateLimiter::RateLimiter(std::uint32_t perSecond, std::size_t maxClients)
    : perSecond_(perSecond),
      capacity_(std::int64_t{perSecond} * 1000),
      maxPerShard_(std::max<std::size_t>(maxClients / kShards, 1)) {
  // Seeded at random, so that no client can pick addresses that crowd
  // into one shard or one run of slots.
  std::random_device random;
  seed_ = (std::uint64_t{random()} << 32) ^ random();
  std::size_t slots = 1;
  while (slots < 2 * maxPerShard_) slots *= 2;
  for (std::unique_ptr<Shard>& shard : shards_) {
    shard = std::make_unique<Shard>();
    shard->slots.reset(static_cast<Slot*>(CheckedAllocZeroed(slots * sizeof(Slot))));
    shard->mask = slots - 1;
    shard->shared.tokens = capacity_;
  }
}

void RateLimiter::Free::operator()(Slot* slots) const { FreeBlock(slots); }

std::uint64_t RateLimiter::Hash(std::uint64_t high, std::uint64_t low) const {
  return Mix(high ^ seed_) ^ Mix(low + seed_);
}

bool RateLimiter::Take(Slot& bucket, std::int64_t nowMs) const {
  if (nowMs > bucket.atMs) {
    // perSecond requests a second are perSecond thousandths a millisecond;
    // a second refills the bucket whatever it held.
    const std::int64_t elapsed = nowMs - bucket.atMs;
    bucket.tokens =
        elapsed >= 1000 ? capacity_ : std::min(capacity_, bucket.tokens + perSecond_ * elapsed);
    bucket.atMs = nowMs;
  }
  if (bucket.tokens < 1000) return false;
  bucket.tokens -= 1000;
  return true;
}

void RateLimiter::Place(Shard& shard, const Slot& slot) const {
  std::size_t at = (Hash(slot.high, slot.low) >> 4) & shard.mask;
  while (shard.slots.get()[at].used) at = (at + 1) & shard.mask;
  shard.slots.get()[at] = slot;
}

bool RateLimiter::Admit(const platform::NetworkAddress& client, std::int64_t nowMs) {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  KeyOf(client, &high, &low);
  const std::uint64_t hash = Hash(high, low);
  Shard& shard = *shards_[hash % kShards];
  std::lock_guard<std::mutex> hold(shard.lock);
  std::size_t at = (hash >> 4) & shard.mask;
  for (; shard.slots.get()[at].used; at = (at + 1) & shard.mask) {
    Slot& slot = shard.slots.get()[at];
    if (slot.high == high && slot.low == low) return Take(slot, nowMs);
  }
  if (shard.used >= maxPerShard_) return Take(shard.shared, nowMs);
  shard.slots.get()[at] = Slot{high, low, nowMs, capacity_, true};
  ++shard.used;
  return Take(shard.slots.get()[at], nowMs);
}

void RateLimiter::Expire(std::int64_t nowMs) {
  for (std::unique_ptr<Shard>& shard : shards_) {
    std::lock_guard<std::mutex> hold(shard->lock);
    const std::size_t size = shard->mask + 1;
    // A bucket holds a second's worth: a second after its last request it
    // is full, as a new client's is, and the client is let go.
    for (std::size_t i = 0; i < size; ++i) {
      Slot& slot = shard->slots.get()[i];
      if (slot.used && nowMs - slot.atMs >= 1000) {
        slot.used = false;
        --shard->used;
      }
    }
    // The rest are put back in place, each run of them from a free slot
    // on, so that each is found again from its home.
    std::size_t start = 0;
    while (shard->slots.get()[start].used) ++start;
    for (std::size_t n = 1; n <= size; ++n) {
      Slot& slot = shard->slots.get()[(start + n) & shard->mask];
      if (!slot.used) continue;
      const Slot moving = slot;
      slot.used = false;
      Place(*shard, moving);
    }
  }
}

std::size_t RateLimiter::Clients() const {
  std::size_t count = 0;
  for (const std::unique_ptr<Shard>& shard : shards_) {
    std::lock_guard<std::mutex> hold(shard->lock);
    count += shard->used;
  }
  return count;
}
