#include "base/fail.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system_error.h"

char ErrorText[kErrorTextSize];

namespace {

std::size_t allocationCountdown = 0;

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
  throw FatalError();
}

void Fail(bool withSystemText, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  FailWithArguments(withSystemText, format, args);
}

void* CheckedAlloc(std::size_t size) {
  bool injected = false;
  if (allocationCountdown > 0 && --allocationCountdown == 0) injected = true;
  void* block = injected ? nullptr : std::malloc(size);
  if (block == nullptr && size != 0) {
    Fail(false, "Out of memory: failed to allocate %lu bytes", static_cast<unsigned long>(size));
  }
  return block;
}

void FreeBlock(void* block) { std::free(block); }

void FailAllocationAfter(std::size_t countdown) { allocationCountdown = countdown; }
