#include "base/fail.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system_error.h"

namespace {

std::size_t allocationCountdown = 0;

// Raising an error allocates the error object on the heap. When the allocator
// has nothing left (a tight address-space limit) and the runtime's own
// emergency pool could not be set up either, that allocation fails and the
// program aborts instead of reporting. So a block is held from the start and
// handed back to the allocator just before each raise; the freed block is
// what the error object is then made from. An error that is absorbed (index
// preparation) leaves the reserve spent; CheckedAlloc takes it back first.
// Threads raising at once share it: each release and refill is one exchange,
// so a block is freed once and none is lost.
constexpr std::size_t kRaiseReserveSize = 16 * 1024;
std::atomic<void*> raiseReserve{std::malloc(kRaiseReserveSize)};
// Per thread, so that an enquiry on one thread never reports into another's
// settings. Where thread-local storage is emulated (MinGW-w64), a thread's
// first use of it allocates; SetUnraisableReport at the start of the thread's
// work makes that use, so Fail's later one needs no memory.
thread_local UnraisableReport unraisableReport = nullptr;
std::atomic<bool> reserveRefusedOnce{false};

void ReleaseRaiseReserve() { std::free(raiseReserve.exchange(nullptr)); }

// Takes the reserve back when it is spent; false when no block of its size
// can be had.
bool RefillRaiseReserve() {
  if (raiseReserve.load() != nullptr) return true;
  void* block = std::malloc(kRaiseReserveSize);
  if (block == nullptr) return false;
  void* expected = nullptr;
  if (!raiseReserve.compare_exchange_strong(expected, block)) std::free(block);
  return true;
}

}  // namespace

void FailWithArguments(bool withSystemText, const char* format, std::va_list args) {
  // Taken first: formatting must not disturb the error being reported.
  platform::LastError lastError = platform::TakeLastError();

  FatalError error;
  char* text = error.text_;
  int formatted = std::vsnprintf(text, kErrorTextSize, format, args);
  std::size_t length = formatted < 0 ? 0 : static_cast<std::size_t>(formatted);
  if (length > kErrorTextSize - 1) length = kErrorTextSize - 1;
  text[length] = '\0';

  if (withSystemText) {
    const char* systemText = platform::DescribeError(lastError);
    std::size_t textLength = std::strlen(systemText);
    std::size_t room = kErrorTextSize - length;  // terminating zero included
    if (textLength > 0 && textLength < room) {
      std::memcpy(text + length, systemText, textLength + 1);
      length += textLength;
    }
    if (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n') {
      text[length - 2] = '\0';
    }
  }
  // No reserve now means that no heap block of that size is left at all: a
  // raise would abort the program, so the text is reported without one.
  bool reserved = !reserveRefusedOnce.exchange(false) && RefillRaiseReserve();
  if (!reserved && unraisableReport != nullptr) unraisableReport(text);
  ReleaseRaiseReserve();
  throw error;
}

void Fail(bool withSystemText, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  FailWithArguments(withSystemText, format, args);
}

void SetUnraisableReport(UnraisableReport report) { unraisableReport = report; }

void RefuseRaiseReserveOnce() { reserveRefusedOnce = true; }

void* CheckedAlloc(std::size_t size) {
  RefillRaiseReserve();
  void* block = AllocationFaultDue() ? nullptr : std::malloc(size);
  if (block == nullptr && size != 0) {
    Fail(false, "Out of memory: failed to allocate %lu bytes", static_cast<unsigned long>(size));
  }
  return block;
}

void* CheckedAllocZeroed(std::size_t size) {
  RefillRaiseReserve();
  void* block = AllocationFaultDue() ? nullptr : std::calloc(1, size);
  if (block == nullptr && size != 0) {
    Fail(false, "Out of memory: failed to allocate %lu bytes", static_cast<unsigned long>(size));
  }
  return block;
}

void FreeBlock(void* block) { std::free(block); }

void FailAllocationAfter(std::size_t countdown) { allocationCountdown = countdown; }

bool AllocationFaultDue() { return allocationCountdown > 0 && --allocationCountdown == 0; }

bool AllocationFaultPending() { return allocationCountdown > 0; }
