#ifndef ZOEKBAAK_SERVER_RATE_LIMIT_H_
#define ZOEKBAAK_SERVER_RATE_LIMIT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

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
// The memory stays bounded: a client quiet for a second has a full bucket
// again, like one never seen, and is dropped by Expire (the housekeeping's,
// a few times a second), so the table holds the clients of about the last
// second; and it holds at most maxClients of them, in tables made at the
// start (40 bytes a place, twice maxClients places, their pages taken as
// clients come): past that, until Expire makes room, every new client
// shares one bucket, so that a flood of addresses slows the new ones down
// rather than the memory growing.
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

  // Drops the clients whose last request is a second old or more at nowMs.
  void Expire(std::int64_t nowMs);

  // The clients in the table now.
  std::size_t Clients() const;

 private:
  // One client's bucket: thousandths of a request, and when they were
  // counted. The table of a shard is made once, at most half full, with
  // linear probing: a request allocates nothing (an allocation a request in
  // the workers' memory, freed by the housekeeping, would leave the
  // workers' heaps shrinking and growing again with every enquiry).
  struct Slot {
    std::uint64_t high;
    std::uint64_t low;
    std::int64_t atMs;
    std::int64_t tokens;
    bool used;
  };
  struct Free {
    void operator()(Slot* slots) const;
  };
  struct Shard {
    std::mutex lock;
    std::unique_ptr<Slot, Free> slots;  // zeroed: untouched pages cost nothing
    std::size_t mask = 0;  // slots - 1, a power of two less one
    std::size_t used = 0;
    Slot shared{};  // the bucket of the clients that found the shard full
  };
  static constexpr std::size_t kShards = 16;

  std::uint64_t Hash(std::uint64_t high, std::uint64_t low) const;
  bool Take(Slot& bucket, std::int64_t nowMs) const;
  // Puts slot into the first free place from its home; the table has one.
  void Place(Shard& shard, const Slot& slot) const;

  const std::int64_t perSecond_;
  const std::int64_t capacity_;  // thousandths
  const std::size_t maxPerShard_;
  std::uint64_t seed_;
  std::unique_ptr<Shard> shards_[kShards];
};

#endif  // ZOEKBAAK_SERVER_RATE_LIMIT_H_
