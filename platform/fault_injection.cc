#include "platform/fault_injection.h"

#include <cerrno>

#include <unistd.h>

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

bool WriteAll(int descriptor, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (WriteFaultDue()) return false;
    ssize_t n = ::write(descriptor, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
bool ReadFaultPending() { return readFaults.remaining > 0; }

}  // namespace platform
