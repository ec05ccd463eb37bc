// The text macro table: names defined by EQU lines in the first pass, mapped to their texts.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/context.h"
#include "symbols/name_index.h"
#include "symbols/name_key.h"

struct Macro {
    char* name;
    char* text;
    size_t text_length;
    int32_t frames;  // frames of the macro stack that hold it: a use while any does is recursive
};

// One run's macro table. It owns its macros: whatever is left in it when the run is dropped (a
// run that ends at an error never releases the table) is freed with it.
struct MacroState {
    // Nothing observes the order of macros, so a hash index is the whole table for lookups; the
    // plain array lists them in the order of definition, for the visits and the release.
    NameIndex<Macro> macros;
    Macro** all_macros = nullptr;
    size_t macro_count = 0;
    size_t macro_room = 0;
    bool first_pass_text_differs = false;

    MacroState() = default;
    MacroState(const MacroState&) = delete;
    MacroState& operator=(const MacroState&) = delete;
    ~MacroState();
};

// name_after_first_token: the name stood after the first token of its line (behind an illegal
// character, say), where it is expanded from the second pass on.
void macro_define(Context& cx, const char* name, const char* text, bool name_after_first_token);
// The first pass read a name as a label that an EQU line later made a macro, or read an EQU name
// where later passes expand it: from the second pass on the text reads differently.
bool macros_change_first_pass_text(Context& cx);
Macro* macro_find(Context& cx, const char* name);
// The same, with key = name_key(name) (symbols/name_key.h), for a caller that has it already.
Macro* macro_find(Context& cx, const char* name, NameKey key);
bool macro_table_empty(Context& cx);
void macro_release_all(Context& cx);
// Visits every macro in the order of definition.
void macro_for_each(Context& cx, void (*visit)(const Macro&, void*), void* context);
