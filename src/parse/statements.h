// Actions of lines and directives.
#pragma once
#include <cstdint>

#include "core/context.h"

// Defines a label (or data name) at the current location counter and output position.
void define_label(Context& cx, const char* name);
// The parser has read the line whole (its last token, or the end of the pass).
void line_done(Context& cx, int32_t line);
// The pass ended at the end of the input or at .END: the line whose end was read last
// (line_pending, 0 for none) or else the line being read is done.
void pass_done(Context& cx, int32_t line_pending);
// An EQU line: the macro table is told whether the name stood after the first token of its line.
void define_macro(Context& cx, const char* name, const char* text);
