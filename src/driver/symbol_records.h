// The symbols of a run for the library (include/quarl.h, quarl_symbols): the labels and text
// macros the map lists, with the lines of the final pass that define and use them.
#pragma once
#include "core/context.h"

struct RunRecords;

// After the passes, before the tables are released: fills r.symbols, sorted by name.
void gather_symbols(Context& cx, RunRecords& r);
