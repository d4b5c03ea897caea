#include "cli/program.h"

int ProgramEntry(int, char**) { return 0; }
