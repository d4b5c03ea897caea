#ifndef ZOEKBAAK_PLATFORM_WORKER_THREADS_H_
#define ZOEKBAAK_PLATFORM_WORKER_THREADS_H_

#include <cstdint>

namespace platform {

// A fixed group of threads that run one task together, round after round:
// Dispatch() has every thread call work(context, i) once with its own i in
// [0, Count()), Wait() returns when all of them have. The task must not raise
// (a FatalError cannot cross a thread) and must not use the fault-injection
// seams. Memory: the threads' stacks only; nothing comes from CheckedAlloc.
// The destructor waits for a running round, then ends and joins the threads.
class WorkerThreads {
 public:
  using Work = void (*)(void* context, std::uint32_t index);

  WorkerThreads();
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts up to count threads (at most kMaxThreads) that will run work.
  // Returns how many started; fewer (maybe 0) when the system refuses more.
  // REQUIRES: nothing started yet.
  std::uint32_t Start(std::uint32_t count, Work work, void* context);
  std::uint32_t Count() const { return count_; }

  // Starts a round. REQUIRES: Count() > 0 and no round running.
  void Dispatch();
  // Waits for the round started last; harmless when none is running.
  void Wait();

  // The number of processors this process may run on; at least 1.
  static std::uint32_t ProcessorCount();

  static constexpr std::uint32_t kMaxThreads = 16;

 private:
  struct Shared;
  static void* ThreadMain(void* argument);

  Shared* shared_ = nullptr;
  std::uint32_t count_ = 0;
};

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_WORKER_THREADS_H_
