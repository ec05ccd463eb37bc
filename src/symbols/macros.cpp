#include "symbols/macros.h"

#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "diag/diag.h"
#include "symbols/labels.h"
#include "symbols/name_index.h"

namespace {

// Nothing observes the order of macros, so a hash index is the whole table. The entries are also
// listed in a plain array, which keeps them reachable when a syntax error or a fatal error ends
// the process and static destructors have released the index.
NameIndex<Macro> macros;
Macro** all_macros = nullptr;
size_t macro_count = 0;
size_t macro_room = 0;
bool first_pass_text_differs = false;

char* copy_text(Context& cx, const char* s, size_t* len) {
    size_t n = std::strlen(s);
    char* c = static_cast<char*>(std::malloc(n + 1));
    if (!c) fatal(cx, MSG_ALLOC_FAILURE, "macro table");
    std::memcpy(c, s, n + 1);
    if (len) *len = n;
    return c;
}

}  // namespace

void macro_define(Context& cx, const char* name, const char* text, bool name_after_first_token) {
    if (cx.pass_number != 1) return;
    if (Symbol* label = label_find(cx, name)) {
        if (label->defined) {
            warn_first_pass(cx, MSG_ALREADY_DEFINED, name);
            return;
        }
        // A name that was only used so far becomes the macro: its uses were never a label.
        label_unlink(cx, label);
        first_pass_text_differs = true;
    }
    if (macros.find(name)) {
        warn_first_pass(cx, MSG_ALREADY_DEFINED, name);
        return;
    }
    Macro* m = static_cast<Macro*>(std::malloc(sizeof(Macro)));
    if (!m) fatal(cx, MSG_ALLOC_FAILURE, "macro table");
    m->name = copy_text(cx, name, nullptr);
    m->text = copy_text(cx, text, &m->text_length);
    m->frames = 0;
    if (macro_count == macro_room) {
        size_t room = macro_room ? macro_room * 2 : 64;
        auto* grown = static_cast<Macro**>(std::realloc(all_macros, room * sizeof(Macro*)));
        if (!grown) fatal(cx, MSG_ALLOC_FAILURE, "macro table");
        all_macros = grown;
        macro_room = room;
    }
    all_macros[macro_count++] = m;
    macros.insert(m);
    // A name that stood after the first token of its line (behind an illegal character, say) is
    // expanded there from the second pass on.
    if (name_after_first_token) first_pass_text_differs = true;
}

Macro* macro_find(Context& cx, const char* name) { return macros.empty() ? nullptr : macros.find(name); }

bool macros_change_first_pass_text(Context& cx) { return first_pass_text_differs; }

bool macro_table_empty(Context& cx) { return macros.empty(); }

void macro_for_each(Context& cx, void (*visit)(const Macro&, void*), void* context) {
    for (size_t i = 0; i < macro_count; i++) visit(*all_macros[i], context);
}

void macro_release_all(Context& cx) {
    for (size_t i = 0; i < macro_count; i++) {
        std::free(all_macros[i]->name);
        std::free(all_macros[i]->text);
        std::free(all_macros[i]);
    }
    std::free(all_macros);
    all_macros = nullptr;
    macro_count = macro_room = 0;
    macros.clear();
    first_pass_text_differs = false;
}
