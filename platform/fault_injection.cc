#include "platform/fault_injection.h"

#include <cerrno>

namespace platform {
namespace {

struct Countdown {
  std::size_t remaining = 0;
  int errorCode = 0;

  bool Due() {
    if (remaining == 0 || --remaining != 0) return false;
    errno = errorCode;
    return true;
  }
};

Countdown readFaults;
Countdown writeFaults;

}  // namespace

void FailReadAfter(std::size_t countdown, int errorCode) { readFaults = {countdown, errorCode}; }
void FailWriteAfter(std::size_t countdown, int errorCode) { writeFaults = {countdown, errorCode}; }
bool ReadFaultDue() { return readFaults.Due(); }
bool WriteFaultDue() { return writeFaults.Due(); }
bool ReadFaultPending() { return readFaults.remaining > 0; }

}  // namespace platform
