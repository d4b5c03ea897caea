// A library whose entry point ends the run with a fatal error, for the
// loader's tests: the loader must unload it again. Kept free of C++ library
// code so that nothing pins it in memory.
#include "handler/io_handler.h"

extern "C" ZB_HANDLER_EXPORT IOHandler* CreateIOHandler(const char*, int) {
  ZoekbaakFail(0, "failentry handler: refusing to start");
}
