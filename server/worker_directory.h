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
// its next request. An enquiry in flight finishes on the Directory it
// started with.
//
// Until the library runs enquiries concurrently, every enquiry runs under
// one lock (Use), and DIR reaches the library as ZOEKBAAK_DIR, set once at
// the start.
class WorkerDirectories {
 public:
  // folder: DIR, or nullptr with handlerSpec (--handler). Sets ZOEKBAAK_DIR
  // for a folder. REQUIRES: before any worker thread starts.
  WorkerDirectories(const char* folder, const char* handlerSpec);

  // The lock an enquiry holds while it uses the calling thread's Directory.
  std::unique_lock<std::mutex> Use() { return std::unique_lock<std::mutex>(lock_); }

  // The calling thread's Directory, made now when it has none or an older
  // generation's. Raises what opening raises (the handler's load errors).
  // REQUIRES: the lock of Use() is held.
  Directory& ThreadDirectory();
  // Forgets the calling thread's Directory after a failure.
  // REQUIRES: the lock of Use() is held.
  void Drop();

  // Looks at DIR's identity when the last look is a second old or more.
  void CheckForNewDirectory();
  std::uint64_t Generation() const { return generation_.load(std::memory_order_relaxed); }

 private:
  std::string folder_;
  std::string handlerSpec_;
  bool readsHandler_;
  std::mutex lock_;
  std::atomic<std::uint64_t> generation_{1};
  std::atomic<std::int64_t> lastCheck_{0};  // milliseconds, monotonic
  std::mutex identityLock_;
  platform::FileIdentity identity_;
  bool identityKnown_ = false;
};

#endif  // ZOEKBAAK_SERVER_WORKER_DIRECTORY_H_
