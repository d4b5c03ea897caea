#include "platform/clock.h"

#include <windows.h>

namespace platform {

// GetTickCount64 only moves forward and counts milliseconds already.
std::int64_t MonotonicMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

}  // namespace platform
