#include "cli/fail.h"
#include "table/table.h"

// Placeholder until the handler query lands.
void Table::RunQuery() { Fail(false, "handler queries are not available in this build"); }
