#ifndef ZOEKBAAK_PLATFORM_CLOCK_H_
#define ZOEKBAAK_PLATFORM_CLOCK_H_

#include <cstdint>

namespace platform {

// Milliseconds on a clock that only moves forward (not the time of day, which
// may be set back), for measuring how long work has taken. The starting point
// is arbitrary; only differences mean something. Thread-safe; never fails.
std::int64_t MonotonicMilliseconds();

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_CLOCK_H_
