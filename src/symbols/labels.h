// The label table: names that carry label values from pass to pass, found through a hash index.
// The unresolved-label report walks an unbalanced binary search tree of the names, whose shape
// follows from the order in which entries came and went; that tree is built from a log of those
// changes only when something needs it.
#pragma once
#include <cstdint>

#include "core/context.h"

// One run's label table.
struct LabelState {};

struct Symbol {
    char* name;
    int32_t value;
    int32_t file_offset;
    bool defined;
    bool in_tree;  // its creation has been replayed into the tree
    int32_t ref_line;
    int32_t def_pass;
    Symbol* left;
    Symbol* right;
    Symbol* parent;  // lets a link be found from its entry without a search
    char* key;       // the name upper-cased, for the ordered index
    // Where it is defined and how it last moved, to explain a program that does not settle.
    int32_t def_line;
    int32_t moved_pass;  // the last pass that gave it another value (0: none)
    int32_t prev_value;  // its value before that pass
};

// Set at the start of every pass; cleared when a label is defined with other values than in the
// pass before, or defined for the first time after having been used.
extern bool labels_stable;

void labels_begin_pass(Context& cx);

// The name texts passed in are the scanner's; the table copies a name it keeps.
void label_define(Context& cx, const char* name, int32_t value, int32_t file_offset);
// Reads of a value or file offset so far: a line that made none (and used no position) puts out
// the same in every pass.
extern uint32_t label_uses;
Symbol* label_get(Context& cx, const char* name);
int32_t label_value(Context& cx, const char* name);
int32_t label_file_offset(Context& cx, const char* name);
// The entry of a name, or null; creates none.
Symbol* label_find(Context& cx, const char* name);
// Takes an entry out of the table; the entry must not be used afterwards.
void label_unlink(Context& cx, Symbol* e);
// The root of the tree, brought up to date with every change so far.
const Symbol* label_tree(Context& cx);
// Reports every label used but never defined, empties the table, and returns how many it reported.
int32_t label_release_all(Context& cx);
// Visits every entry, in no particular order.
void label_for_each(Context& cx, void (*visit)(const Symbol&, void*), void* context);
