#ifndef ZOEKBAAK_SERVER_RATE_LIMIT_H_
#define ZOEKBAAK_SERVER_RATE_LIMIT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/service.h"

// The requests a second each client may make (--rate-limit N): a token
// bucket per client that holds at most N requests (a second's worth, so a
// client that was quiet may ask N at once) and fills at N a second; a
// request when the bucket is empty is refused (429, and Retry-After: 1,
// since at N >= 1 the next request is due within a second).
//
// A client is its IPv4 address, or the /64 network of its IPv6 address (one
// machine commonly has a whole /64 to pick addresses from).
//
// The memory stays bounded: a client whose bucket has filled up again is
// like one never seen and is dropped by Expire (the housekeeping's, each
// second), so the table holds the clients of about the last second; and it
// holds at most maxClients of them: past that, until Expire makes room,
// every new client shares one bucket, so that a flood of addresses slows
// the new ones down rather than the memory growing.
//
// Thread-safety: every method may be called on any thread; the table is in
// shards, each under a lock of its own.
class RateLimiter {
 public:
  static constexpr std::size_t kMaxClients = 65536;

  RateLimiter(std::uint32_t perSecond, std::size_t maxClients = kMaxClients);

  // True when client may make a request at nowMs (milliseconds, monotonic),
  // which takes one from its bucket; false when its bucket is empty.
  bool Admit(const platform::NetworkAddress& client, std::int64_t nowMs);

  // Drops the clients whose bucket is full again at nowMs.
  void Expire(std::int64_t nowMs);

  // The clients in the table now.
  std::size_t Clients() const;

 private:
  struct Key {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::uint64_t seed;
    std::size_t operator()(const Key& key) const;
  };
  // Thousandths of a request, and when they were counted.
  struct Bucket {
    std::int64_t tokens = 0;
    std::int64_t atMs = 0;
  };
  struct Shard {
    std::mutex lock;
    std::unordered_map<Key, Bucket, KeyHash> clients;
    Bucket shared;  // the clients that found the shard full
    explicit Shard(std::uint64_t seed) : clients(16, KeyHash{seed}) {}
  };
  static constexpr std::size_t kShards = 16;

  static Key KeyOf(const platform::NetworkAddress& client);
  bool Take(Bucket& bucket, std::int64_t nowMs) const;
  bool Full(const Bucket& bucket, std::int64_t nowMs) const;

  const std::int64_t perSecond_;
  const std::int64_t capacity_;  // thousandths
  const std::size_t maxPerShard_;
  std::uint64_t seed_;
  std::unique_ptr<Shard> shards_[kShards];
};

#endif  // ZOEKBAAK_SERVER_RATE_LIMIT_H_
