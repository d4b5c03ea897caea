#ifndef ZOEKBAAK_SERVER_WORKER_DIRECTORY_H_
#define ZOEKBAAK_SERVER_WORKER_DIRECTORY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service.h"

class Directory;

// The directory the service answers from, opened once per worker thread:
// each thread keeps its own Directory (with a handler, its own handler
// instance and so its own connection), made at the thread's first enquiry.
// A worker whose enquiry failed drops its Directory (Drop) and makes a new
// one at its next request, which reconnects a handler; so does one whose
// Directory could not be made (out of descriptors, say).
//
// A new directory: the folder DIR names is looked at (its device and inode)
// at most once a second, by the request or the housekeeping that finds the
// look due; when it changed, the generation goes up, and each worker makes
// a new Directory at its next request. A Directory holds its folder and
// every file in it from its construction, so an enquiry in flight finishes
// on the files it began with and an answer never mixes two directories.
// ReleaseReplaced lets go of the Directories of an older generation that no
// enquiry uses, so that an idle worker does not keep a replaced folder's
// files (removed, but not freed while open) until its next request.
//
// Each thread's Directory sits in a slot of its own, which the thread locks
// for as long as it uses the Directory (a Use); ReleaseReplaced only takes
// slots that no thread has locked.
//
// Thread-safety: every method may be called on any thread; Use and Drop
// act on the calling thread's own Directory.
class WorkerDirectories {
 private:
  struct Slot;

 public:
  // folder: DIR, or nullptr with handlerSpec (--handler).
  WorkerDirectories(const char* folder, const char* handlerSpec);
  ~WorkerDirectories();
  WorkerDirectories(const WorkerDirectories&) = delete;
  WorkerDirectories& operator=(const WorkerDirectories&) = delete;

  // The calling thread's Directory, held for one enquiry (a table made from
  // it must not outlive the Use).
  class Use {
   public:
    Use(Use&& other) noexcept;
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Use& operator=(Use&&) = delete;
    Directory& operator*() const;
    Directory* operator->() const;

   private:
    friend class WorkerDirectories;
    explicit Use(Slot* slot) : slot_(slot) {}
    Slot* slot_;
  };

  // The calling thread's Directory, made now when it has none or an older
  // generation's. Raises what opening raises (the handler's load errors,
  // "Kan DIR niet openen: ..."); the next call tries again.
  Use ThreadDirectory();
  // Forgets the calling thread's Directory after a failure.
  void Drop();

  // Looks at DIR's identity when the last look is a second old or more.
  void CheckForNewDirectory();
  std::uint64_t Generation() const { return generation_.load(std::memory_order_relaxed); }

  // Lets go of every Directory of an older generation that no thread is
  // using; returns how many.
  std::size_t ReleaseReplaced();

 private:
  Slot& ThreadSlot();

  const std::uint64_t id_;  // tells the threads' slots of two objects apart
  std::string folder_;
  std::string handlerSpec_;
  bool readsHandler_;
  std::atomic<std::uint64_t> generation_{1};
  std::atomic<std::int64_t> lastCheck_{0};  // milliseconds, monotonic
  std::mutex identityLock_;
  platform::FileIdentity identity_;
  bool identityKnown_ = false;
  std::mutex slotsLock_;
  std::vector<std::unique_ptr<Slot>> slots_;  // one per thread that asked
};

#endif  // ZOEKBAAK_SERVER_WORKER_DIRECTORY_H_
