#include "server/worker_directory.h"

#include "base/fail.h"
#include "platform/clock.h"
#include "search/directory.h"

namespace {

thread_local WorkerDirectories::Slot threadSlot;

}  // namespace

WorkerDirectories::WorkerDirectories(const char* folder, const char* handlerSpec)
    : folder_(folder != nullptr ? folder : ""),
      handlerSpec_(handlerSpec != nullptr ? handlerSpec : ""),
      readsHandler_(handlerSpec != nullptr) {
  if (!readsHandler_) {
    if (!platform::SetEnvironmentValue("ZOEKBAAK_DIR", folder_.c_str())) {
      Fail(true, "Kan ZOEKBAAK_DIR niet zetten: ");
    }
    identityKnown_ = platform::IdentityOf(folder_.c_str(), &identity_);
  }
}

WorkerDirectories::~WorkerDirectories() = default;

Directory& WorkerDirectories::ThreadDirectory() {
  // The text files' folders are held process-wide while any Directory
  // lives, so a Directory per thread would keep a replaced DIR open for the
  // new ones: text files have one Directory for all, under the lock.
  Slot& slot = readsHandler_ ? threadSlot : textSlot_;
  std::uint64_t generation = Generation();
  if (slot.directory == nullptr || slot.generation != generation) {
    slot.directory.reset();
    slot.directory =
        std::make_unique<Directory>(readsHandler_ ? handlerSpec_.c_str() : nullptr);
    slot.generation = generation;
  }
  return *slot.directory;
}

void WorkerDirectories::Drop() {
  (readsHandler_ ? threadSlot : textSlot_).directory.reset();
}

void WorkerDirectories::CheckForNewDirectory() {
  if (readsHandler_) return;
  std::int64_t now = platform::MonotonicMilliseconds();
  std::int64_t last = lastCheck_.load(std::memory_order_relaxed);
  if (now - last < 1000) return;
  // One request does the look; the others go on.
  if (!lastCheck_.compare_exchange_strong(last, now)) return;
  std::lock_guard<std::mutex> hold(identityLock_);
  platform::FileIdentity now_identity;
  if (!platform::IdentityOf(folder_.c_str(), &now_identity)) return;
  if (identityKnown_ && now_identity == identity_) return;
  if (identityKnown_) generation_.fetch_add(1, std::memory_order_relaxed);
  identity_ = now_identity;
  identityKnown_ = true;
}
