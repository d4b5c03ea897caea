#include "server/worker_directory.h"

#include <utility>

#include "platform/clock.h"
#include "search/directory.h"

// One thread's Directory and the generation it was made for; lock is held
// by the thread while it uses the Directory, and by ReleaseReplaced while
// it lets one go.
struct WorkerDirectories::Slot {
  std::mutex lock;
  std::unique_ptr<Directory> directory;
  std::uint64_t generation = 0;
};

namespace {

std::atomic<std::uint64_t> nextId{1};

// The slots this thread has, by the id of their WorkerDirectories.
struct ThreadSlots {
  std::vector<std::pair<std::uint64_t, void*>> slots;
};
thread_local ThreadSlots threadSlots;

}  // namespace

WorkerDirectories::WorkerDirectories(const char* folder, const char* handlerSpec)
    : id_(nextId.fetch_add(1)),
      folder_(folder != nullptr ? folder : ""),
      handlerSpec_(handlerSpec != nullptr ? handlerSpec : ""),
      readsHandler_(handlerSpec != nullptr) {
  if (!readsHandler_) identityKnown_ = platform::IdentityOf(folder_.c_str(), &identity_);
}

WorkerDirectories::~WorkerDirectories() = default;

WorkerDirectories::Use::Use(Use&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}

WorkerDirectories::Use::~Use() {
  if (slot_ != nullptr) slot_->lock.unlock();
}

Directory& WorkerDirectories::Use::operator*() const { return *slot_->directory; }
Directory* WorkerDirectories::Use::operator->() const { return slot_->directory.get(); }

WorkerDirectories::Slot& WorkerDirectories::ThreadSlot() {
  for (const auto& [id, slot] : threadSlots.slots) {
    if (id == id_) return *static_cast<Slot*>(slot);
  }
  std::lock_guard<std::mutex> hold(slotsLock_);
  slots_.push_back(std::make_unique<Slot>());
  Slot* slot = slots_.back().get();
  threadSlots.slots.emplace_back(id_, slot);
  return *slot;
}

WorkerDirectories::Use WorkerDirectories::ThreadDirectory() {
  Slot& slot = ThreadSlot();
  std::unique_lock<std::mutex> hold(slot.lock);
  std::uint64_t generation = Generation();
  if (slot.directory == nullptr || slot.generation != generation) {
    // The old one goes first: a thread never holds two directories' files.
    slot.directory.reset();
    slot.directory = readsHandler_ ? std::make_unique<Directory>(handlerSpec_.c_str())
                                   : std::make_unique<Directory>(TextFolder{folder_.c_str(), true});
    slot.generation = generation;
  }
  hold.release();
  return Use(&slot);
}

void WorkerDirectories::Drop() {
  Slot& slot = ThreadSlot();
  std::lock_guard<std::mutex> hold(slot.lock);
  slot.directory.reset();
}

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

std::size_t WorkerDirectories::ReleaseReplaced() {
  const std::uint64_t generation = Generation();
  std::vector<std::unique_ptr<Directory>> released;
  {
    std::lock_guard<std::mutex> hold(slotsLock_);
    for (const std::unique_ptr<Slot>& slot : slots_) {
      // A slot in use is its thread's until the enquiry ends; the thread
      // makes the new Directory at its next request, or this looks again.
      std::unique_lock<std::mutex> use(slot->lock, std::try_to_lock);
      if (!use.owns_lock() || slot->directory == nullptr || slot->generation == generation) {
        continue;
      }
      released.push_back(std::move(slot->directory));
    }
  }
  // Closed outside the locks: a worker that asks meanwhile is not held up.
  return released.size();
}
