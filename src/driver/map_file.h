// The map of a run: every label with its address and position in the image, sorted by address
// then name, then the text macros. A label per line, the address first, so that debuggers that
// load plain symbol lists can read it; everything else is a comment line starting with ';'.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/context.h"

void write_map(Context& cx, FILE* out, const char* source, int32_t image_size, int32_t passes);
