#include "base/fail.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system_error.h"

char ErrorText[kErrorTextSize];

namespace {

std::size_t allocationCountdown = 0;

// Raising an error allocates the error object on the heap. When the allocator
// has nothing left (a tight address-space limit) and the runtime's own
// emergency pool could not be set up either, that allocation fails and the
// program aborts instead of reporting. So a block is held from the start and
// handed back to the allocator just before each raise; the freed block is
// what the error object is then made from. An error that is absorbed (index
// preparation) leaves the reserve spent; CheckedAlloc takes it back first.
constexpr std::size_t kRaiseReserveSize = 16 * 1024;
void* raiseReserve = std::malloc(kRaiseReserveSize);
UnraisableReport unraisableReport = nullptr;

void ReleaseRaiseReserve() {
  std::free(raiseReserve);
  raiseReserve = nullptr;
}

}  // namespace

void FailWithArguments(bool withSystemText, const char* format, std::va_list args) {
  // Taken first: formatting must not disturb the error being reported.
  platform::LastError lastError = platform::TakeLastError();

  int formatted = std::vsnprintf(ErrorText, kErrorTextSize, format, args);
  std::size_t length = formatted < 0 ? 0 : static_cast<std::size_t>(formatted);
  if (length > kErrorTextSize - 1) length = kErrorTextSize - 1;
  ErrorText[length] = '\0';

  if (withSystemText) {
    const char* systemText = platform::DescribeError(lastError);
    std::size_t textLength = std::strlen(systemText);
    std::size_t room = kErrorTextSize - length;  // terminating zero included
    if (textLength > 0 && textLength < room) {
      std::memcpy(ErrorText + length, systemText, textLength + 1);
      length += textLength;
    }
    if (length >= 2 && ErrorText[length - 2] == '\r' && ErrorText[length - 1] == '\n') {
      ErrorText[length - 2] = '\0';
    }
  }
  // No reserve now means that no heap block of that size is left at all: a
  // raise would abort the program, so the text is reported without one.
  if (raiseReserve == nullptr) raiseReserve = std::malloc(kRaiseReserveSize);
  if (raiseReserve == nullptr && unraisableReport != nullptr) unraisableReport(ErrorText);
  ReleaseRaiseReserve();
  throw FatalError();
}

void Fail(bool withSystemText, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  FailWithArguments(withSystemText, format, args);
}

void SetUnraisableReport(UnraisableReport report) { unraisableReport = report; }

void* CheckedAlloc(std::size_t size) {
  if (raiseReserve == nullptr) raiseReserve = std::malloc(kRaiseReserveSize);
  void* block = AllocationFaultDue() ? nullptr : std::malloc(size);
  if (block == nullptr && size != 0) {
    Fail(false, "Out of memory: failed to allocate %lu bytes", static_cast<unsigned long>(size));
  }
  return block;
}

void* CheckedAllocZeroed(std::size_t size) {
  if (raiseReserve == nullptr) raiseReserve = std::malloc(kRaiseReserveSize);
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
