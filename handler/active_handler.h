#ifndef ZOEKBAAK_HANDLER_ACTIVE_HANDLER_H_
#define ZOEKBAAK_HANDLER_ACTIVE_HANDLER_H_

#include "handler/io_handler.h"

// The loaded data-source handler of this run, or nullptr when the tables are
// read from the text files. Set once by the search driver before any table is
// opened and only read afterwards.
extern IOHandler* ActiveHandler;

#endif  // ZOEKBAAK_HANDLER_ACTIVE_HANDLER_H_
