#include "server/periodic_task.h"

#include <exception>
#include <utility>

#include "base/fail.h"

PeriodicTask::PeriodicTask(std::chrono::milliseconds period, std::function<void()> task)
    : period_(period), task_(std::move(task)), thread_([this] { Run(); }) {}

PeriodicTask::~PeriodicTask() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PeriodicTask::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!wake_.wait_for(hold, period_, [this] { return stop_; })) {
    hold.unlock();
    try {
      task_();
    } catch (const FatalError&) {
      // This run only (out of memory, say); the next one comes at its time.
    } catch (const std::exception&) {
    }
    hold.lock();
  }
}
