// Actions of lines and directives.
#pragma once

// Defines a label (or data name) at the current location counter and output position.
void define_label(const char* name);
// .USE16 and .USE32 set the default operand and address sizes together.
void set_default_size(bool size_32);
