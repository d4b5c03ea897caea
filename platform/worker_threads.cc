#include "platform/worker_threads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <new>

namespace platform {

// The state the threads share. round counts the rounds dispatched; each
// thread runs a round once when it sees a number it has not run, and the
// last one to finish wakes the waiting caller.
struct WorkerThreads::Shared {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t start = PTHREAD_COND_INITIALIZER;
  pthread_cond_t done = PTHREAD_COND_INITIALIZER;
  std::uint64_t round = 0;
  std::uint32_t running = 0;  // threads still busy with the current round
  bool stopping = false;
  Work work = nullptr;
  void* context = nullptr;
  pthread_t threads[kMaxThreads];
  struct Slot {
    Shared* shared;
    std::uint32_t index;
  } slots[kMaxThreads];
};

WorkerThreads::WorkerThreads() = default;

WorkerThreads::~WorkerThreads() {
  if (shared_ == nullptr) return;
  Wait();
  pthread_mutex_lock(&shared_->mutex);
  shared_->stopping = true;
  pthread_cond_broadcast(&shared_->start);
  pthread_mutex_unlock(&shared_->mutex);
  for (std::uint32_t i = 0; i < count_; ++i) pthread_join(shared_->threads[i], nullptr);
  pthread_cond_destroy(&shared_->done);
  pthread_cond_destroy(&shared_->start);
  pthread_mutex_destroy(&shared_->mutex);
  delete shared_;
}

std::uint32_t WorkerThreads::Start(std::uint32_t count, Work work, void* context) {
  if (count > kMaxThreads) count = kMaxThreads;
  if (count == 0) return 0;
  // Not from CheckedAlloc: a failure here is no error, only fewer threads.
  shared_ = new (std::nothrow) Shared;
  if (shared_ == nullptr) return 0;
  shared_->work = work;
  shared_->context = context;

  // Small stacks: the task needs little, and the process's peak memory counts.
  pthread_attr_t attributes;
  bool haveAttributes = pthread_attr_init(&attributes) == 0;
  if (haveAttributes) pthread_attr_setstacksize(&attributes, 64 * 1024);
  for (std::uint32_t i = 0; i < count; ++i) {
    shared_->slots[i] = {shared_, i};
    if (pthread_create(&shared_->threads[i], haveAttributes ? &attributes : nullptr, ThreadMain,
                       &shared_->slots[i]) != 0) {
      break;
    }
    ++count_;
  }
  if (haveAttributes) pthread_attr_destroy(&attributes);
  return count_;
}

void WorkerThreads::Dispatch() {
  pthread_mutex_lock(&shared_->mutex);
  ++shared_->round;
  shared_->running = count_;
  pthread_cond_broadcast(&shared_->start);
  pthread_mutex_unlock(&shared_->mutex);
}

void WorkerThreads::Wait() {
  if (shared_ == nullptr) return;
  pthread_mutex_lock(&shared_->mutex);
  while (shared_->running > 0) pthread_cond_wait(&shared_->done, &shared_->mutex);
  pthread_mutex_unlock(&shared_->mutex);
}

std::uint32_t WorkerThreads::ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::uint32_t>(n);
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::uint32_t>(n) : 1;
}

void* WorkerThreads::ThreadMain(void* argument) {
  Shared::Slot* slot = static_cast<Shared::Slot*>(argument);
  Shared* shared = slot->shared;
  std::uint64_t seen = 0;
  pthread_mutex_lock(&shared->mutex);
  for (;;) {
    while (!shared->stopping && shared->round == seen) {
      pthread_cond_wait(&shared->start, &shared->mutex);
    }
    if (shared->stopping) break;
    seen = shared->round;
    pthread_mutex_unlock(&shared->mutex);
    shared->work(shared->context, slot->index);
    pthread_mutex_lock(&shared->mutex);
    if (--shared->running == 0) pthread_cond_signal(&shared->done);
  }
  pthread_mutex_unlock(&shared->mutex);
  return nullptr;
}

}  // namespace platform
