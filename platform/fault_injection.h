#ifndef ZOEKBAAK_PLATFORM_FAULT_INJECTION_H_
#define ZOEKBAAK_PLATFORM_FAULT_INJECTION_H_

#include <cstddef>

namespace platform {

// Test seams for the I/O-error loops: the countdown-th read (or write) through
// the platform layer from now on fails with errorCode in errno, as if the
// system had refused it; 0 switches the seam off. Each injected failure
// happens once. Setting a seam is not thread-safe; the reads it counts may
// come from any thread. Normal runs never set them.
void FailReadAfter(std::size_t countdown, int errorCode);
void FailWriteAfter(std::size_t countdown, int errorCode);

// Called by the platform layer's own read and write functions before each
// system call: true (with errno set) when this call is to fail.
bool ReadFaultDue();
bool WriteFaultDue();

// Writes all size bytes to the descriptor, resuming after interruptions and
// partial writes, and asking WriteFaultDue() before each system call. False
// (errno kept) when a write fails. The one write loop of the platform layer
// (write_all.cc, one per system).
bool WriteAll(int descriptor, const void* data, std::size_t size);

// True while an injected read failure is still to come.
bool ReadFaultPending();

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_FAULT_INJECTION_H_
