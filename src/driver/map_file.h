// The map of a run: every label with its address and position in the image, sorted by address
// then name, then the text macros. A label per line, the address first, so that debuggers that
// load plain symbol lists can read it; everything else is a comment line starting with ';'.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/context.h"

struct Symbol;
struct Macro;

// The entries the map lists: every label (in no order) and every text macro (in the order of
// definition). The library's symbols (driver/symbol_records.h) are made from the same walk.
std::vector<const Symbol*> map_labels(Context& cx);
std::vector<const Macro*> map_macros(Context& cx);

void write_map(Context& cx, FILE* out, const char* source, int32_t image_size, int32_t passes);
