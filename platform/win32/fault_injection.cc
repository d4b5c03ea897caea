#include "platform/fault_injection.h"

#include <atomic>
#include <cerrno>

#include "platform/win32/handle.h"
#include "platform/win32/win32_error.h"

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

// Written through the handle, not the C runtime: the bytes go out as they
// are, with no line ends converted, to files and standard streams alike.
bool WriteAll(int descriptor, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  HANDLE handle = HandleOf(descriptor);
  while (size > 0) {
    if (WriteFaultDue()) return false;
    if (handle == INVALID_HANDLE_VALUE) {
      errno = EBADF;
      return false;
    }
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!WriteFile(handle, p, chunk, &n, nullptr)) {
      SetErrnoFromWin32(GetLastError());
      return false;
    }
    p += n;
    size -= n;
  }
  return true;
}
bool ReadFaultPending() { return readFaults.remaining.load() > 0; }

}  // namespace platform
