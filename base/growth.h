#ifndef ZOEKBAAK_BASE_GROWTH_H_
#define ZOEKBAAK_BASE_GROWTH_H_

#include <cstddef>
#include <limits>

// The capacity a growing buffer moves to: current (or minimum when current is
// 0) doubled until it holds needed bytes. Returns needed itself when doubling
// would overflow size_t, so the request goes to the allocator as it is and a
// size too large for memory ends in the out-of-memory error, never in a loop.
inline std::size_t GrownCapacity(std::size_t current, std::size_t needed,
                                 std::size_t minimum = 16) {
  std::size_t capacity = current == 0 ? minimum : current;
  while (capacity < needed) {
    if (capacity > std::numeric_limits<std::size_t>::max() / 2) return needed;
    capacity *= 2;
  }
  return capacity;
}

#endif  // ZOEKBAAK_BASE_GROWTH_H_
