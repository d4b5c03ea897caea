#ifndef ZOEKBAAK_SERVER_PERIODIC_TASK_H_
#define ZOEKBAAK_SERVER_PERIODIC_TASK_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs a task every period on a thread of its own, from construction to
// destruction, which waits for a run under way and ends the thread. The
// task's own failures (a FatalError, say) end that run only.
class PeriodicTask {
 public:
  PeriodicTask(std::chrono::milliseconds period, std::function<void()> task);
  ~PeriodicTask();
  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

 private:
  void Run();

  const std::chrono::milliseconds period_;
  const std::function<void()> task_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: started once the rest is made
};

#endif  // ZOEKBAAK_SERVER_PERIODIC_TASK_H_
