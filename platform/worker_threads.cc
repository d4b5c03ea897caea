// POSIX threads, which MinGW-w64 has too (winpthreads); the processor count
// is each system's own (processor_count.cc).

#include "platform/worker_threads.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <new>

namespace platform {

// The state the threads share. A round's tasks are handed out through one
// word: the task count in its high half, the next task in its low half, so
// that a ticket drawn late from a round already over carries that round's
// count and is void, never a task of the next round.
struct WorkerThreads::Shared {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t start = PTHREAD_COND_INITIALIZER;
  std::uint64_t round = 0;  // under mutex: wakes the threads for a new round
  bool stopping = false;    // under mutex
  std::atomic<std::uint64_t> tickets{0};
  std::atomic<std::uint32_t> completed{0};
  Work work = nullptr;
  void* context = nullptr;
  pthread_t threads[kMaxThreads];

  // Runs tasks while there are any; returns the number it ran.
  void RunTasks() {
    for (;;) {
      std::uint64_t ticket = tickets.fetch_add(1, std::memory_order_acq_rel);
      std::uint32_t count = static_cast<std::uint32_t>(ticket >> 32);
      std::uint32_t task = static_cast<std::uint32_t>(ticket);
      if (task >= count) return;
      work(context, task);
      completed.fetch_add(1, std::memory_order_release);
    }
  }
};

WorkerThreads::WorkerThreads() = default;

WorkerThreads::~WorkerThreads() {
  if (shared_ == nullptr) return;
  Finish();
  pthread_mutex_lock(&shared_->mutex);
  shared_->stopping = true;
  pthread_cond_broadcast(&shared_->start);
  pthread_mutex_unlock(&shared_->mutex);
  for (std::uint32_t i = 0; i < count_; ++i) pthread_join(shared_->threads[i], nullptr);
  pthread_cond_destroy(&shared_->start);
  pthread_mutex_destroy(&shared_->mutex);
  delete shared_;
}

std::uint32_t WorkerThreads::Start(std::uint32_t count, Work work, void* context) {
  if (count > kMaxThreads) count = kMaxThreads;
  if (count == 0) return 0;
  // Not from CheckedAlloc: a failure here is no error, only no threads.
  shared_ = new (std::nothrow) Shared;
  if (shared_ == nullptr) return 0;
  shared_->work = work;
  shared_->context = context;

  // Small stacks: the tasks need little (a pattern match of -d at most 32 KiB),
  // and only the pages touched count in the process's peak memory.
  pthread_attr_t attributes;
  bool haveAttributes = pthread_attr_init(&attributes) == 0;
  if (haveAttributes) pthread_attr_setstacksize(&attributes, 128 * 1024);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (pthread_create(&shared_->threads[i], haveAttributes ? &attributes : nullptr, ThreadMain,
                       shared_) != 0) {
      break;
    }
    ++count_;
  }
  if (haveAttributes) pthread_attr_destroy(&attributes);
  return count_;
}

void WorkerThreads::Begin(std::uint32_t taskCount) {
  shared_->completed.store(0, std::memory_order_relaxed);
  shared_->tickets.store(static_cast<std::uint64_t>(taskCount) << 32, std::memory_order_release);
  open_ = true;
  pthread_mutex_lock(&shared_->mutex);
  ++shared_->round;
  pthread_cond_broadcast(&shared_->start);
  pthread_mutex_unlock(&shared_->mutex);
}

void WorkerThreads::Finish() {
  if (!open_) return;
  open_ = false;
  shared_->RunTasks();
  std::uint32_t count =
      static_cast<std::uint32_t>(shared_->tickets.load(std::memory_order_relaxed) >> 32);
  while (shared_->completed.load(std::memory_order_acquire) < count) sched_yield();
}

void* WorkerThreads::ThreadMain(void* argument) {
  Shared* shared = static_cast<Shared*>(argument);
  std::uint64_t seen = 0;
  pthread_mutex_lock(&shared->mutex);
  for (;;) {
    while (!shared->stopping && shared->round == seen) {
      pthread_cond_wait(&shared->start, &shared->mutex);
    }
    if (shared->stopping) break;
    seen = shared->round;
    pthread_mutex_unlock(&shared->mutex);
    shared->RunTasks();
    pthread_mutex_lock(&shared->mutex);
  }
  pthread_mutex_unlock(&shared->mutex);
  return nullptr;
}

}  // namespace platform
