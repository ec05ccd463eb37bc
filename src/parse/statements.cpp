#include "parse/statements.h"

#include "driver/state.h"
#include "symbols/labels.h"

void define_label(const char* name) { label_define(name, location_counter, bytes_emitted); }

void set_default_size(bool size_32) {
    operand_size_32 = size_32;
    address_size_32 = size_32;
}
