#ifndef ZOEKBAAK_PLATFORM_ENVIRONMENT_H_
#define ZOEKBAAK_PLATFORM_ENVIRONMENT_H_

namespace platform {

// The value of the environment variable name, or nullptr when it is not set.
// The text belongs to the environment: it stays valid until the variable is
// changed.
const char* EnvironmentValue(const char* name);

}  // namespace platform

#endif  // ZOEKBAAK_PLATFORM_ENVIRONMENT_H_
