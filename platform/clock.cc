#include "platform/clock.h"

#include <time.h>

namespace platform {

std::int64_t MonotonicMilliseconds() {
  struct timespec now {};
  // CLOCK_MONOTONIC cannot fail on Linux; should it, time stands still and
  // what measures it shows no progress rather than nonsense.
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace platform
