/*
 * Looks up environment variables through the C library.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace platform {

// Passes on getenv's own pointer, uncopied: callers must not free it.
const char* EnvironmentValue(const char* name) { return std::getenv(name); }

}  // namespace platform
