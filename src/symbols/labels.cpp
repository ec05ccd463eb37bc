#include "symbols/labels.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/context.h"
#include "core/names.h"
#include "diag/diag.h"
#include "symbols/macros.h"
#include "symbols/name_index.h"
#include "symbols/name_key.h"
#include "symbols/ordered_names.h"

namespace {

Symbol** link_of(LabelState& s, Symbol* e) {
    if (!e->parent) return &s.label_root;
    return e->parent->left == e ? &e->parent->left : &e->parent->right;
}

void attach(LabelState& s, Symbol* e) {
    auto next = s.in_order.lower_bound(e->key);
    Symbol* parent = nullptr;
    bool as_left = false;
    if (!s.in_order.at_end(next) && !s.in_order.at(next)->left) {
        parent = s.in_order.at(next);
        as_left = true;
    } else {
        parent = s.in_order.before(next);
    }
    e->parent = parent;
    if (!parent)
        s.label_root = e;
    else if (as_left)
        parent->left = e;
    else
        parent->right = e;
    s.in_order.insert(next, e);
    e->in_tree = true;
}

// No left subtree: the right one takes the place; no right: the left one; both: the left one,
// with the right subtree hung under the greatest entry of the left one.
void detach(LabelState& s, Symbol* e) {
    Symbol** link = link_of(s, e);
    Symbol* up = e->parent;
    Symbol* replacement;
    if (!e->left) {
        replacement = e->right;
    } else if (!e->right) {
        replacement = e->left;
    } else {
        replacement = e->left;
        Symbol* greatest = e->left;
        while (greatest->right) greatest = greatest->right;
        greatest->right = e->right;
        e->right->parent = greatest;
    }
    *link = replacement;
    if (replacement) replacement->parent = up;
    s.in_order.erase(e);
    e->in_tree = false;
}

void build_tree(LabelState& s) {
    for (Symbol* e : s.changes) {
        if (e->in_tree)
            detach(s, e);
        else
            attach(s, e);
    }
    s.changes.clear();
}

// k is name_key(name).
Symbol* create(Context& cx, const char* name, NameKey k) {
    // One record: the entry, its name as written, its name upper-cased.
    size_t len = k.length;
    Symbol* e = static_cast<Symbol*>(cx.labels->entries.allocate(sizeof(Symbol) + 2 * (len + 1)));
    if (!e) fatal(cx, MSG_ALLOC_FAILURE, "symbol table");
    char* copy = reinterpret_cast<char*>(e + 1);
    char* key = copy + len + 1;
    std::memcpy(copy, name, len + 1);
    for (size_t i = 0; i <= len; i++) key[i] = upper_ascii(name[i]);
    *e = Symbol{copy, 0, 0, false, false, 0, 0, nullptr, nullptr, nullptr, key, 0, 0, 0, 0};
    cx.labels->by_hash.insert(e, k);
    cx.labels->changes.push_back(e);
    return e;
}

}  // namespace

void labels_begin_pass(Context& cx) { cx.labels->labels_stable = true; }

namespace {

// Whether the names handed over have slots that may be read (labels.h, names_in_notes).
bool slotted(const LabelState& s) { return s.names_in_notes && s.unlinks == 0; }

}  // namespace

void label_define(Context& cx, const char* name, int32_t value, int32_t file_offset) {
    LabelState& s = *cx.labels;
    // A name whose slot holds its entry was defined or used as a label in an earlier pass, when
    // it was no macro; macros are made in the first pass only, and a name used before its EQU
    // unlinks its entry, so it is no macro now either.
    bool in_slot = slotted(s);
    Symbol* e = in_slot ? *noted_name_slot(name) : nullptr;
    bool made = false;
    if (!e) {
        NameKey key = name_key(name);  // for both tables
        if (macro_find(cx, name, key)) {
            warn_first_pass(cx, MSG_ALREADY_DEFINED, name);
            return;
        }
        e = s.by_hash.find(name, key);
        if (!e) {
            e = create(cx, name, key);
            made = true;
        }
        if (in_slot) *noted_name_slot(name) = e;
    }
    if (made) {
        e->defined = true;
    } else if (e->defined) {
        if (e->def_pass == cx.pass_number) {
            warn_first_pass(cx, MSG_ALREADY_DEFINED, name);
            return;
        }
        if (value != e->value || file_offset != e->file_offset) {
            s.labels_stable = false;
            e->moved_pass = cx.pass_number;
            e->prev_value = e->value;
        }
    } else {
        e->defined = true;
        s.undefined_count--;
        s.labels_stable = false;  // its uses so far read 0
        e->moved_pass = cx.pass_number;
        e->prev_value = 0;
    }
    e->value = value;
    e->file_offset = file_offset;
    e->def_pass = cx.pass_number;
    e->def_line = cx.line_number;
}

namespace {

// The entry of a name, created by its first use.
Symbol* entry_of(Context& cx, const char* name) {
    LabelState& s = *cx.labels;
    bool in_slot = slotted(s);
    if (in_slot)
        if (Symbol* e = *noted_name_slot(name)) return e;
    NameKey key = name_key(name);
    Symbol* e = s.by_hash.find(name, key);
    if (!e) {
        e = create(cx, name, key);
        s.undefined_count++;
        e->ref_line = cx.line_number;
        e->ref_statement = diag_place_here(cx).line;
    }
    if (in_slot) *noted_name_slot(name) = e;
    return e;
}

}  // namespace

int32_t label_value(Context& cx, const char* name) {
    cx.labels->label_uses++;
    return entry_of(cx, name)->value;
}
int32_t label_file_offset(Context& cx, const char* name) {
    cx.labels->label_uses++;
    return entry_of(cx, name)->file_offset;
}

Symbol* label_find(Context& cx, const char* name) { return cx.labels->by_hash.find(name); }

void label_unlink(Context& cx, Symbol* e) {
    LabelState& s = *cx.labels;
    s.unlinks++;
    s.by_hash.erase(e);
    if (!e->defined) s.undefined_count--;
    s.changes.push_back(e);
}

const Symbol* label_tree(Context& cx) {
    build_tree(*cx.labels);
    return cx.labels->label_root;
}

void label_for_each(Context& cx, void (*visit)(const Symbol&, void*), void* context) {
    cx.labels->by_hash.for_each([&](Symbol* e) { visit(*e, context); });
}

int32_t label_release_all(Context& cx, bool report) {
    LabelState& s = *cx.labels;
    int32_t unresolved = 0;
    if (report && s.undefined_count != 0) {
        build_tree(s);
        // Post-order walk (left subtree, right subtree, entry) without recursion: a tree built
        // from sorted names is as deep as it is large.
        std::vector<Symbol*> stack;
        Symbol* last = nullptr;
        Symbol* e = s.label_root;
        while (e || !stack.empty()) {
            if (e) {
                stack.push_back(e);
                e = e->left;
                continue;
            }
            Symbol* top = stack.back();
            if (top->right && last != top->right) {
                e = top->right;
                continue;
            }
            stack.pop_back();
            if (!top->defined) {
                warn_at(cx, MSG_UNRESOLVED, top->name, top->ref_line, DiagPlace{top->ref_statement, 0});
                unresolved++;
            }
            last = top;
        }
    }
    s.label_root = nullptr;
    s.in_order.clear();
    s.by_hash.clear();
    std::vector<Symbol*>().swap(s.changes);
    s.entries.release();
    s.undefined_count = 0;
    s.unlinks = 0;
    return unresolved;
}
