// The text macro table: names defined by EQU lines in the first pass, mapped to their texts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/context.h"
#include "symbols/name_index.h"
#include "symbols/name_key.h"

struct Macro {
    char* name;
    char* text;
    size_t text_length;
    int32_t frames;  // frames of the macro stack that hold it: a use while any does is recursive
};

// What a chunk's reading (driver/parallel_reading.h) looked up: the name the scanner read after
// the first token of a line, on which of the chunk's lines, and the text it found (or none). A
// walk of the chunk's notes holds while the run's own table gives the same for each.
struct MacroLookups {
    struct Lookup {
        int32_t line;     // the reading's line count
        uint32_t name;    // in names
        int64_t text;     // in names, or -1: not a macro
        size_t text_length;
    };
    std::vector<Lookup> lookups;
    std::vector<char> names;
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
    MacroLookups* lookups = nullptr;  // set while a chunk is read: every lookup goes in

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
// The scanner's lookup of a name it read; recorded while a chunk is read.
Macro* macro_read(Context& cx, const char* name);
// Whether the scanner need look names up at all: there are macros, or a chunk's reading records
// every lookup.
bool macros_to_look_up(Context& cx);
bool macro_table_empty(Context& cx);
void macro_release_all(Context& cx);
// Visits every macro in the order of definition.
void macro_for_each(Context& cx, void (*visit)(const Macro&, void*), void* context);
