#include "handler/handler_loader.h"

#include "cli/fail.h"

// Placeholder until library loading lands.
IOHandler* LoadHandler(const char* spec, int) {
  Fail(false, "Unable to load IO library ZB%s.so: not available in this build", spec);
}
