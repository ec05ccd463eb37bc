#include "parse/statements.h"

#include "core/context.h"
#include "encode/emit.h"
#include "output/line_records.h"
#include "output/pass_output.h"
#include "parse/notes.h"
#include "scan/scanner.h"
#include "symbols/labels.h"
#include "symbols/macros.h"

namespace {

// The definition, for the symbols of the library's records; out of line, so that the common
// path keeps label_define as the call that ends it.
[[gnu::noinline]] void record_definition(Context& cx, const char* name) {
    label_define(cx, name, location_for_noted_event(cx), image_position(cx));
    records_symbol(cx, label_find(cx, name), true);
}

}  // namespace

void define_label(Context& cx, const char* name) {
    cx.notes->definition(cx, name);
    if (cx.records) [[unlikely]]
        return record_definition(cx, name);
    label_define(cx, name, location_for_noted_event(cx), image_position(cx));
}

void line_done(Context& cx, int32_t line) { output_line_end(cx, line, location_for_noted_event(cx)); }

// A line_pending of 0 selects cx.line_number, so no real line may be numbered 0.
void pass_done(Context& cx, int32_t line_pending) { line_done(cx, line_pending ? line_pending : cx.line_number); }

void define_macro(Context& cx, const char* name, const char* text) {
    cx.notes->macro_definition();
    macro_define(cx, name, text, cx.scan->last_ident_position >= 2);
    if (cx.records) records_symbol(cx, macro_find(cx, name), true);
}
