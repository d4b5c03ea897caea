/*
 * Keeps one open Directory per thread in a thread-local slot, replaced when the slot's owner or
 * generation no longer matches. The folder check only raises the shared generation, which each
 * thread notices at its next ThreadDirectory call. Drop empties the slot, which forces the same
 * reopening.
 */
#include "server/worker_directory.h"

#include "platform/clock.h"
#include "search/directory.h"

namespace {

// The Directory of this worker thread, the directories it was made for and
// their generation then.
struct ThreadSlot {
  std::unique_ptr<Directory> directory;
  const WorkerDirectories* owner = nullptr;
  std::uint64_t generation = 0;
};
thread_local ThreadSlot threadSlot;

}  // namespace

WorkerDirectories::WorkerDirectories(const char* folder, const char* handlerSpec)
    : folder_(folder != nullptr ? folder : ""),
      handlerSpec_(handlerSpec != nullptr ? handlerSpec : ""),
      readsHandler_(handlerSpec != nullptr) {
  if (!readsHandler_) identityKnown_ = platform::IdentityOf(folder_.c_str(), &identity_);
}

Directory& WorkerDirectories::ThreadDirectory() {
  ThreadSlot& slot = threadSlot;
  // Read before opening: if it rises meanwhile, the slot keeps the older number and the next call
  // opens again.
  std::uint64_t generation = Generation();
  if (slot.directory == nullptr || slot.owner != this || slot.generation != generation) {
    // Emptied first, so when opening raises, the slot stays null and the next call retries.
    slot.directory.reset();
    slot.directory = readsHandler_ ? std::make_unique<Directory>(handlerSpec_.c_str())
                                   : std::make_unique<Directory>(TextFolder{folder_.c_str(), true});
    slot.owner = this;
    slot.generation = generation;
  }
  return *slot.directory;
}

void WorkerDirectories::Drop() { threadSlot.directory.reset(); }

void WorkerDirectories::CheckForNewDirectory() {
  if (readsHandler_) return;
  std::int64_t now = platform::MonotonicMilliseconds();
  std::int64_t last = lastCheck_.load(std::memory_order_relaxed);
  // With last at 5000, 5999 returns and 6000 looks.
  if (now - last < 1000) return;
  // One request does the look; the others go on.
  if (!lastCheck_.compare_exchange_strong(last, now)) return;
  std::lock_guard<std::mutex> hold(identityLock_);
  platform::FileIdentity current;
  // A failed look leaves the generation alone, so open directories stay in use.
  if (!platform::IdentityOf(folder_.c_str(), &current)) return;
  if (identityKnown_ && current == identity_) return;
  // A folder that appeared counts as new too.
  generation_.fetch_add(1, std::memory_order_relaxed);
  identity_ = current;
  identityKnown_ = true;
}
