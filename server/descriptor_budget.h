#ifndef ZOEKBAAK_SERVER_DESCRIPTOR_BUDGET_H_
#define ZOEKBAAK_SERVER_DESCRIPTOR_BUDGET_H_

#include <cstdint>

// How the service's open descriptors are shared out at its start, within
// the soft limit (raised to the hard one first): what is open already, a
// few to spare, and for each worker its directory's files (counted when the
// start opened one: its folder and each file, or a handler's connection)
// and the two of the library's event loop (epoll and its wake-up); the
// rest is for connections, at most kMaxConnections. Without --threads the
// workers are as many as the processors, or as many as leave room for
// kMinConnections; with it, a limit that leaves no room for those is a
// refusal to start.
struct DescriptorNeeds {
  std::uint64_t limit = 0;         // the soft limit
  std::uint64_t inUse = 0;         // open before the workers start
  std::uint64_t perDirectory = 0;  // one worker's directory
  std::uint32_t threads = 0;       // --threads, or 0
  std::uint32_t processors = 1;    // the default number of workers
};

constexpr std::uint64_t kSpareDescriptors = 16;
constexpr std::uint64_t kDescriptorsPerLoop = 2;
constexpr std::uint64_t kMinConnections = 16;
constexpr std::uint64_t kMaxConnections = 4096;

struct DescriptorPlan {
  bool fits = false;
  std::uint32_t threads = 0;        // the workers to start (fits), or asked for
  std::uint64_t connections = 0;    // the connections at once (fits)
  std::uint64_t perWorker = 0;      // a worker's descriptors
  std::uint64_t needed = 0;         // with kMinConnections (not fits)
};

DescriptorPlan PlanDescriptors(const DescriptorNeeds& needs);

#endif  // ZOEKBAAK_SERVER_DESCRIPTOR_BUDGET_H_
