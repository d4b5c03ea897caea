#include "search/run_search.h"

#include "cli/run_settings.h"

void RunSearch(const RunSettings&) {}
