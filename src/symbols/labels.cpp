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
#include "symbols/ordered_names.h"

bool labels_stable = true;

namespace {

// Lookups go through the hash index alone. The tree only orders the unresolved-label report, so
// creations and unlinks are logged and replayed into it when it is needed: an entry's first
// record links it, a second one unlinks it. Replayed in order under the same rules, they give
// the shape that linking and unlinking each entry at once would have given.
//
// The three are never destroyed: a run that ends at an error leaves the entries to the end of the
// process, and they stay reachable through these until then.
NameIndex<Symbol>& by_hash = *new NameIndex<Symbol>;
std::vector<Symbol*>& changes = *new std::vector<Symbol*>;
// Unlinked entries: the log still names them, so they are freed once it has been replayed.
std::vector<Symbol*>& removed = *new std::vector<Symbol*>;
// Entries created by a use and not defined since: without one there is nothing to report.
size_t undefined_count = 0;

// The tree and, beside it, the names in order, which tells where a new entry attaches (the tree
// search would end at its in-order neighbour with a free link) without walking a tree that sorted
// names have turned into a list. The ordered index compares the upper-cased names as strings,
// which for identifiers (ASCII only) is the order of name_compare.
Symbol* label_root = nullptr;
OrderedNames<Symbol> in_order;

Symbol** link_of(Symbol* e) {
    if (!e->parent) return &label_root;
    return e->parent->left == e ? &e->parent->left : &e->parent->right;
}

void attach(Context& cx, Symbol* e) {
    auto next = in_order.lower_bound(e->key);
    Symbol* parent = nullptr;
    bool as_left = false;
    if (!in_order.at_end(next) && !in_order.at(next)->left) {
        parent = in_order.at(next);
        as_left = true;
    } else {
        parent = in_order.before(next);
    }
    e->parent = parent;
    if (!parent)
        label_root = e;
    else if (as_left)
        parent->left = e;
    else
        parent->right = e;
    in_order.insert(next, e);
    e->in_tree = true;
}

// No left subtree: the right one takes the place; no right: the left one; both: the left one,
// with the right subtree hung under the greatest entry of the left one.
void detach(Context& cx, Symbol* e) {
    Symbol** link = link_of(e);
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
    in_order.erase(e);
    e->in_tree = false;
}

void destroy(Symbol* e) { std::free(e); }

void build_tree(Context& cx) {
    for (Symbol* e : changes) {
        if (e->in_tree)
            detach(cx, e);
        else
            attach(cx, e);
    }
    changes.clear();
    for (Symbol* e : removed) destroy(e);
    removed.clear();
}

Symbol* create(Context& cx, const char* name) {
    // One block: the entry, its name as written, its name upper-cased.
    size_t len = std::strlen(name);
    Symbol* e = static_cast<Symbol*>(std::malloc(sizeof(Symbol) + 2 * (len + 1)));
    if (!e) fatal(cx, MSG_ALLOC_FAILURE, "symbol table");
    char* copy = reinterpret_cast<char*>(e + 1);
    char* key = copy + len + 1;
    std::memcpy(copy, name, len + 1);
    for (size_t i = 0; i <= len; i++) key[i] = upper_ascii(name[i]);
    *e = Symbol{copy, 0, 0, false, false, 0, 0, nullptr, nullptr, nullptr, key, 0, 0, 0};
    by_hash.insert(e);
    changes.push_back(e);
    return e;
}

}  // namespace

void labels_begin_pass(Context& cx) { labels_stable = true; }

uint32_t label_uses = 0;

void label_define(Context& cx, const char* name, int32_t value, int32_t file_offset) {
    if (macro_find(cx, name)) {
        warn_first_pass(cx, MSG_ALREADY_DEFINED, name);
        return;
    }
    Symbol* e = by_hash.find(name);
    if (e && e->defined) {
        if (e->def_pass == cx.pass_number) {
            warn_first_pass(cx, MSG_ALREADY_DEFINED, name);
            return;
        }
        if (value != e->value || file_offset != e->file_offset) {
            labels_stable = false;
            e->moved_pass = cx.pass_number;
            e->prev_value = e->value;
        }
    } else if (e) {
        e->defined = true;
        undefined_count--;
        labels_stable = false;  // its uses so far read 0
        e->moved_pass = cx.pass_number;
        e->prev_value = 0;
    } else {
        e = create(cx, name);
        e->defined = true;
    }
    e->value = value;
    e->file_offset = file_offset;
    e->def_pass = cx.pass_number;
    e->def_line = cx.line_number;
}

Symbol* label_get(Context& cx, const char* name) {
    Symbol* e = by_hash.find(name);
    if (e) return e;
    e = create(cx, name);
    undefined_count++;
    e->ref_line = cx.line_number;
    return e;
}

int32_t label_value(Context& cx, const char* name) {
    label_uses++;
    return label_get(cx, name)->value;
}
int32_t label_file_offset(Context& cx, const char* name) {
    label_uses++;
    return label_get(cx, name)->file_offset;
}

Symbol* label_find(Context& cx, const char* name) { return by_hash.find(name); }

void label_unlink(Context& cx, Symbol* e) {
    by_hash.erase(e);
    if (!e->defined) undefined_count--;
    changes.push_back(e);
    removed.push_back(e);
}

const Symbol* label_tree(Context& cx) {
    build_tree(cx);
    return label_root;
}

void label_for_each(Context& cx, void (*visit)(const Symbol&, void*), void* context) {
    by_hash.for_each([&](Symbol* e) { visit(*e, context); });
}

int32_t label_release_all(Context& cx) {
    int32_t unresolved = 0;
    if (undefined_count == 0) {
        by_hash.for_each(destroy);
        for (Symbol* e : removed) destroy(e);
    } else {
        build_tree(cx);
        // Post-order walk (left subtree, right subtree, entry) without recursion: a tree built
        // from sorted names is as deep as it is large.
        std::vector<Symbol*> stack;
        Symbol* last = nullptr;
        Symbol* e = label_root;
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
                warn(cx, MSG_UNRESOLVED, top->name, top->ref_line);
                unresolved++;
            }
            last = top;
            destroy(top);
        }
    }
    label_root = nullptr;
    in_order.clear();
    by_hash.clear();
    std::vector<Symbol*>().swap(changes);
    std::vector<Symbol*>().swap(removed);
    undefined_count = 0;
    return unresolved;
}
