#ifndef ZOEKBAAK_BASE_FAIL_H_
#define ZOEKBAAK_BASE_FAIL_H_

#include <cstdarg>
#include <cstddef>

// The one way the system fails. Fail() formats a message and raises a
// FatalError that holds it; only the program entry catches it, writes the
// text as one line to the diagnostics stream and exits with status 1.
// Everything that owns a resource releases it in its destructor, so the error
// unwinds cleanly.

// The longest message: 1024 characters and a zero byte.
constexpr std::size_t kErrorTextSize = 1025;

[[noreturn]] void FailWithArguments(bool withSystemText, const char* format, std::va_list args);

// The raised error. It holds its own text, in a fixed-size array so that
// raising one allocates nothing beyond the error object itself; the text
// stays valid for as long as the object does, whatever other errors are
// raised meanwhile, on this thread or another. Made by Fail only.
class FatalError {
 public:
  const char* Text() const { return text_; }

 private:
  friend void FailWithArguments(bool withSystemText, const char* format, std::va_list args);
  FatalError() = default;

  char text_[kErrorTextSize];
};

// The printf dialect that the format checks expect: the C99 one, also where
// the system's own C runtime has another (MinGW-w64 builds with its C99
// printf family).
#if defined(__MINGW32__)
#define ZB_PRINTF_FORMAT gnu_printf
#else
#define ZB_PRINTF_FORMAT printf
#endif

// Formats the printf-style message into the raised error, cut at 1024
// characters.
// With withSystemText, appends the description of the last failed system call
// (taken on entry) when it fits, and drops one trailing "\r\n" of the result.
// Allocates nothing itself; the raised error object comes from memory held in
// reserve for it, so an error can be raised when the allocator has nothing
// left (see SetUnraisableReport for when not even that is there). Never
// returns.
[[noreturn]] void Fail(bool withSystemText, const char* format, ...)
    __attribute__((format(ZB_PRINTF_FORMAT, 2, 3)));

// Fail() with its arguments as a va_list, for the entry points of other
// calling conventions (the handler libraries' ZoekbaakFail).
[[noreturn]] void FailWithArguments(bool withSystemText, const char* format, std::va_list args)
    __attribute__((format(ZB_PRINTF_FORMAT, 2, 0)));

// The program entry's report for an error that cannot be raised: when memory
// is so short that not even the small reserve for the error object can be
// had, Fail hands the formatted text to report instead of raising, and report
// writes it and ends the process with status 1. Without one, Fail raises
// regardless (as it also does when report returns). The report is the calling
// thread's own: one set on another thread is never used here.
using UnraisableReport = void (*)(const char* text);
void SetUnraisableReport(UnraisableReport report);

// Test seam: the next Fail, on whichever thread, acts as if no block for the
// reserve could be had.
void RefuseRaiseReserveOnce();

// Returns an uninitialised block of size bytes from the general allocator.
// Raises "Out of memory: failed to allocate %lu bytes" when none is given for
// a size other than 0; for size 0 the result may be nullptr.
void* CheckedAlloc(std::size_t size);

// CheckedAlloc of a block whose bytes are all 0. Large blocks come as fresh
// pages that cost nothing until they are written, so a table that starts
// empty and fills slowly is cheap to make.
void* CheckedAllocZeroed(std::size_t size);

// Returns a block from CheckedAlloc; nullptr is allowed and does nothing.
void FreeBlock(void* block);

// Test seam: the countdown-th allocation from now on (1 = the next one)
// behaves as if the allocator had no memory. 0 switches the seam off.
// The countdown is process-wide: set it only while one thread allocates.
// Each injected failure happens once. CheckedAlloc counts itself; other
// allocators that a test routes through the seam call AllocationFaultDue.
void FailAllocationAfter(std::size_t countdown);

// Counts one allocation against the FailAllocationAfter countdown: true when
// this allocation is to fail.
bool AllocationFaultDue();

// True while an injected allocation failure is still to come.
bool AllocationFaultPending();

#endif  // ZOEKBAAK_BASE_FAIL_H_
