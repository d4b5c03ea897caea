#ifndef ZOEKBAAK_SERVER_WORKER_DIRECTORY_H_
#define ZOEKBAAK_SERVER_WORKER_DIRECTORY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/service.h"

class Directory;

// The directory the service answers from, opened once per worker thread:
// each thread keeps its own Directory (with a handler, its own handler
// instance and so its own connection), made at the thread's first enquiry.
// A worker whose enquiry failed drops its Directory (Drop) and makes a new
// one at its next request, which reconnects a handler.
//
// A new directory: the folder DIR names is looked at (its device and inode)
// at most once a second, by the request that finds the look due; when it
// changed, the generation goes up, and each worker makes a new Directory at
// its next request. A Directory holds its folder and every file in it from
// its construction, so an enquiry in flight finishes on the files it began
// with and an answer never mixes two directories.
//
// Thread-safety: every method may be called on any thread; ThreadDirectory
// and Drop act on the calling thread's own Directory.
class WorkerDirectories {
 public:
  // folder: DIR, or nullptr with handlerSpec (--handler).
  WorkerDirectories(const char* folder, const char* handlerSpec);

  // The calling thread's Directory, made now when it has none or an older
  // generation's. Raises what opening raises (the handler's load errors,
  // "Kan DIR niet openen: ...").
  Directory& ThreadDirectory();
  // Forgets the calling thread's Directory after a failure.
  void Drop();

  // Looks at DIR's identity when the last look is a second old or more.
  void CheckForNewDirectory();
  std::uint64_t Generation() const { return generation_.load(std::memory_order_relaxed); }

 private:
  std::string folder_;
  std::string handlerSpec_;
  bool readsHandler_;
  std::atomic<std::uint64_t> generation_{1};
  std::atomic<std::int64_t> lastCheck_{0};  // milliseconds, monotonic
  std::mutex identityLock_;
  platform::FileIdentity identity_;
  bool identityKnown_ = false;
};

#endif  // ZOEKBAAK_SERVER_WORKER_DIRECTORY_H_
