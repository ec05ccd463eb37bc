// The text macro table: names defined by EQU lines in the first pass, mapped to their texts.
#pragma once
#include <cstddef>
#include <cstdint>

struct Macro {
    char* name;
    char* text;
    size_t text_length;
    int32_t frames;  // frames of the macro stack that hold it: a use while any does is recursive
};

void macro_define(const char* name, const char* text);
Macro* macro_find(const char* name);
bool macro_table_empty();
void macro_release_all();
