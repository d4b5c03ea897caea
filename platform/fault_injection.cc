#include "platform/fault_injection.h"

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

// Atomic, so that reads on worker threads (the threaded scan) count too:
// exactly one of them takes the countdown to 0.
struct Countdown {
  std::atomic<std::size_t> remaining{0};
  int errorCode = 0;

  void Set(std::size_t countdown, int code) {
    errorCode = code;
    remaining.store(countdown);
  }

  bool Due() {
    std::size_t n = remaining.load(std::memory_order_relaxed);
    do {
      if (n == 0) return false;
    } while (!remaining.compare_exchange_weak(n, n - 1));
    if (n != 1) return false;
    errno = errorCode;
    return true;
  }
};

Countdown readFaults;
Countdown writeFaults;

}  // namespace

void FailReadAfter(std::size_t countdown, int errorCode) { readFaults.Set(countdown, errorCode); }
void FailWriteAfter(std::size_t countdown, int errorCode) { writeFaults.Set(countdown, errorCode); }
bool ReadFaultDue() { return readFaults.Due(); }
bool WriteFaultDue() { return writeFaults.Due(); }

bool ReadFaultPending() { return readFaults.remaining.load() > 0; }

}  // namespace platform
