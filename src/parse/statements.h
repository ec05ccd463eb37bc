// Actions of lines and directives.
#pragma once

// Defines a label (or data name) at the current location counter and output position.
void define_label(const char* name);
// An EQU line: the macro table is told whether the name stood after the first token of its line.
void define_macro(const char* name, const char* text);
