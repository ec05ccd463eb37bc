#include "parse/statements.h"

#include "core/pass.h"
#include "encode/emit.h"
#include "output/pass_output.h"
#include "parse/line_records.h"
#include "scan/scanner.h"
#include "symbols/labels.h"
#include "symbols/macros.h"

void define_label(const char* name) {
    records_note_definition(name);
    label_define(name, location_counter, bytes_emitted);
}

void line_done(int32_t line) { output_line_end(line, location_counter); }

void pass_done(int32_t line_pending) { line_done(line_pending ? line_pending : line_number); }

void define_macro(const char* name, const char* text) { macro_define(name, text, last_ident_position >= 2); }
