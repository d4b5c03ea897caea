#ifndef ZOEKBAAK_PLATFORM_WORKER_THREADS_H_
#define ZOEKBAAK_PLATFORM_WORKER_THREADS_H_

#include <cstdint>

namespace platform {

// A fixed group of threads that, round after round, run the tasks of a round
// together with the caller's thread: Begin(n) offers tasks 0 .. n-1, each
// taken by exactly one thread, which calls work(context, task); Finish() has
// the caller take what is left and returns when every task has run. A thread
// that the system leaves waiting delays only the task it holds, never the
// round: the caller takes the tasks it has not begun. A task must not raise
// (a FatalError cannot cross a thread). Memory: the threads' stacks and one
// small block, none from CheckedAlloc. The destructor finishes a round begun,
// then ends and joins the threads.
class WorkerThreads {
 public:
  using Work = void (*)(void* context, std::uint32_t task);

  WorkerThreads();
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts up to count threads (at most kMaxThreads) that will run work.
  // Returns how many started; fewer (maybe 0) when the system refuses more.
  // REQUIRES: nothing started yet.
  std::uint32_t Start(std::uint32_t count, Work work, void* context);
  std::uint32_t Count() const { return count_; }

  // Offers tasks [0, taskCount) of a new round. REQUIRES: Count() > 0 and the
  // round before finished.
  void Begin(std::uint32_t taskCount);
  // Runs the round's remaining tasks here and waits for those being run
  // elsewhere; harmless when no round is open.
  void Finish();

  // The number of processors this process may run on; at least 1.
  static std::uint32_t ProcessorCount();

  static constexpr std::uint32_t kMaxThreads = 16;

 private:
  struct Shared;
  static void* ThreadMain(void* argument);

  Shared* shared_ = nullptr;
  std::uint32_t count_ = 0;
  bool open_ = false;
};

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_WORKER_THREADS_H_
