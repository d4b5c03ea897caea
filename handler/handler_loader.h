#ifndef ZOEKBAAK_HANDLER_HANDLER_LOADER_H_
#define ZOEKBAAK_HANDLER_HANDLER_LOADER_H_

#include "handler/io_handler.h"

// Loads the handler library that spec names ("name" or "name,parameters" or
// "name;parameters") and calls its CreateIOHandler with the parameter text and
// mode. Returns its result, which may be nullptr (then the text files are
// read). Raises "Unable to load IO library %s: " or "Can't locate entry point
// CreateIOHandler in library %s: "; a library that fails after loading is
// unloaded again. On success the library stays loaded for the process.
IOHandler* LoadHandler(const char* spec, int mode);

#endif  // ZOEKBAAK_HANDLER_HANDLER_LOADER_H_
