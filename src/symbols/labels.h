// The label table: names that carry label values from pass to pass, found through a hash index.
// The unresolved-label report walks an unbalanced binary search tree of the names, whose shape
// follows from the order in which entries came and went; that tree is built from a log of those
// changes only when something needs it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/context.h"
#include "symbols/entry_arena.h"
#include "symbols/name_index.h"
#include "symbols/ordered_names.h"

struct Symbol {
    char* name;
    int32_t value;
    int32_t file_offset;
    bool defined;
    bool in_tree;  // its creation has been replayed into the tree
    int32_t ref_line;  // of its first use, as the command line prints it
    int32_t def_pass;
    Symbol* left;
    Symbol* right;
    Symbol* parent;  // lets a link be found from its entry without a search
    char* key;       // the name upper-cased, for the ordered index
    // Where it is defined and how it last moved, to explain a program that does not settle.
    int32_t def_line;
    int32_t moved_pass;  // the last pass that gave it another value (0: none)
    int32_t prev_value;  // its value before that pass
    int32_t ref_statement;  // the line of the statement of its first use (diagnostics name it)
};

// One run's label table. It owns its entries, in an arena in the order they were made: whatever
// is left in it when the run is dropped (a run that ends at an error never releases the table)
// is freed with it, unlinked entries included.
struct LabelState {
    // Set at the start of every pass; cleared when a label is defined with other values than in
    // the pass before, or defined for the first time after having been used.
    bool labels_stable = true;
    // Reads of a value or file offset so far: a line that made none (and used no position) puts
    // out the same in every pass.
    uint32_t label_uses = 0;
    // Set while a pass walks notes: every name given to the table then has a slot of its own in
    // the notes, the eight bytes before it (noted_name_slot), in which the table keeps the name's
    // entry, so that the passes after the first find it without the hash index. No slot is read
    // once an entry has been unlinked (which only a first pass does, and which makes the notes go).
    bool names_in_notes = false;
    uint32_t unlinks = 0;

    // Every entry made, unlinked ones included, until the release.
    EntryArena entries;

    // Lookups go through the hash index alone. The tree only orders the unresolved-label report,
    // so creations and unlinks are logged and replayed into it when it is needed: an entry's
    // first record links it, a second one unlinks it. Replayed in order under the same rules,
    // they give the shape that linking and unlinking each entry at once would have given.
    NameIndex<Symbol> by_hash;
    std::vector<Symbol*> changes;
    // Entries created by a use and not defined since: without one there is nothing to report.
    size_t undefined_count = 0;

    // The tree and, beside it, the names in order, which tells where a new entry attaches (the
    // tree search would end at its in-order neighbour with a free link) without walking a tree
    // that sorted names have turned into a list. The ordered index compares the upper-cased
    // names as strings, which for identifiers (ASCII only) is the order of name_compare.
    Symbol* label_root = nullptr;
    OrderedNames<Symbol> in_order;

    LabelState() = default;
    LabelState(const LabelState&) = delete;
    LabelState& operator=(const LabelState&) = delete;
};

void labels_begin_pass(Context& cx);

// The label got another value in the pass that ended last: the program has not settled.
inline bool label_still_moving(const Context& cx, const Symbol& s) {
    return s.defined && s.moved_pass == cx.pass_number;
}

// The slot in front of a name that a walk of notes hands over (labels.h, names_in_notes).
inline Symbol** noted_name_slot(const char* name) {
    return reinterpret_cast<Symbol**>(const_cast<char*>(name) - sizeof(Symbol*));
}

// The name texts passed in are the scanner's; the table copies a name it keeps.
void label_define(Context& cx, const char* name, int32_t value, int32_t file_offset);
// A label's value or file offset, read by a line: the only reads, and each one counts, so that
// a line that read none is known to put out the same in every pass (a use creates the entry).
int32_t label_value(Context& cx, const char* name);
int32_t label_file_offset(Context& cx, const char* name);
// The reads counted so far.
inline uint32_t label_use_count(const Context& cx) { return cx.labels->label_uses; }
// The entry of a name, or null; creates none.
Symbol* label_find(Context& cx, const char* name);
// Takes an entry out of the table; the entry must not be used afterwards.
void label_unlink(Context& cx, Symbol* e);
// The root of the tree, brought up to date with every change so far.
const Symbol* label_tree(Context& cx);
// Reports every label used but never defined, empties the table, and returns how many it reported.
// report false: a chunk's reading, whose names the lines before it define, drops them unreported.
int32_t label_release_all(Context& cx, bool report = true);
// Visits every entry, in no particular order.
void label_for_each(Context& cx, void (*visit)(const Symbol&, void*), void* context);
