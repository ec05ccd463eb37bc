/*
 * Keeps a run's text macros reachable in two ways: a hash index answers lookups, and an array in
 * order of definition owns the memory. Definitions count in the first pass alone and consult the
 * label table first, since a name cannot be both. A flag gathers the cases in which later passes
 * will read the text differently. The scanner's lookups can also be logged, misses included.
 */
#include "symbols/macros.h"

#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "diag/diag.h"
#include "symbols/labels.h"
#include "symbols/name_index.h"

namespace {

char* copy_text(Context& cx, const char* s, size_t* len) {
    size_t n = std::strlen(s);
    char* c = static_cast<char*>(std::malloc(n + 1));
    if (!c) fatal(cx, MSG_ALLOC_FAILURE, "macro table");
    std::memcpy(c, s, n + 1);
    if (len) *len = n;
    return c;
}

// Leaves the array pointer, the count and the index as they were, all now dangling, so a caller
// that keeps the state must reset them.
void free_all(MacroState& s) {
    for (size_t i = 0; i < s.macro_count; i++) {
        std::free(s.all_macros[i]->name);
        std::free(s.all_macros[i]->text);
        std::free(s.all_macros[i]);
    }
    std::free(s.all_macros);
}

}  // namespace

MacroState::~MacroState() { free_all(*this); }

void macro_define(Context& cx, const char* name, const char* text, bool name_after_first_token) {
    if (cx.pass_number != 1) return;
    MacroState& s = *cx.macros;
    if (Symbol* label = label_find(cx, name)) {
        if (label->defined) {
            warn_first_pass(cx, MSG_ALREADY_DEFINED, name);
            return;
        }
        // A name that was only used so far becomes the macro: its uses were never a label.
        label_unlink(cx, label);
        s.first_pass_text_differs = true;
    }
    // The first definition stands: a repeat, in whatever letter case, only warns.
    if (s.macros.find(name)) {
        warn_first_pass(cx, MSG_ALREADY_DEFINED, name);
        return;
    }
    Macro* m = static_cast<Macro*>(std::malloc(sizeof(Macro)));
    if (!m) fatal(cx, MSG_ALLOC_FAILURE, "macro table");
    m->name = copy_text(cx, name, nullptr);
    m->text = copy_text(cx, text, &m->text_length);
    m->frames = 0;
    // Room goes 0, 64, 128: the 65th macro doubles it. The old array stays in place until realloc
    // has succeeded.
    if (s.macro_count == s.macro_room) {
        size_t room = s.macro_room ? s.macro_room * 2 : 64;
        auto* grown = static_cast<Macro**>(std::realloc(s.all_macros, room * sizeof(Macro*)));
        if (!grown) fatal(cx, MSG_ALLOC_FAILURE, "macro table");
        s.all_macros = grown;
        s.macro_room = room;
    }
    // Into the array before the index: if the index throws while growing, the macro already has an
    // owner that frees it.
    s.all_macros[s.macro_count++] = m;
    s.macros.insert(m);
    // A name that stood after the first token of its line (behind an illegal character, say) is
    // expanded there from the second pass on.
    if (name_after_first_token) s.first_pass_text_differs = true;
}

Macro* macro_find(Context& cx, const char* name) {
    const NameIndex<Macro>& macros = cx.macros->macros;
    // The empty test spares hashing the name.
    return macros.empty() ? nullptr : macros.find(name);
}

Macro* macro_find(Context& cx, const char* name, NameKey key) {
    const NameIndex<Macro>& macros = cx.macros->macros;
    return macros.empty() ? nullptr : macros.find(name, key);
}

bool macros_change_first_pass_text(Context& cx) { return cx.macros->first_pass_text_differs; }

bool macro_table_empty(Context& cx) { return cx.macros->macros.empty(); }

// A chunk's reading looks up every name, so that each lookup can be checked.
bool macros_to_look_up(Context& cx) { return !cx.macros->macros.empty() || cx.macros->lookups; }

Macro* macro_read(Context& cx, const char* name) {
    Macro* m = macro_find(cx, name);
    if (MacroLookups* r = cx.macros->lookups) {
        // Offsets, not pointers, because names may move as it grows. From an empty log, AB with
        // text 5 gives name 0, text 3, length 1: the name keeps its terminator, the text does not.
        auto at = static_cast<uint32_t>(r->names.size());
        r->names.insert(r->names.end(), name, name + std::strlen(name) + 1);
        int64_t text = -1;
        if (m) {
            text = static_cast<int64_t>(r->names.size());
            r->names.insert(r->names.end(), m->text, m->text + m->text_length);
        }
        r->lookups.push_back({cx.line_number, at, text, m ? m->text_length : 0});
    }
    return m;
}

void macro_for_each(Context& cx, void (*visit)(const Macro&, void*), void* context) {
    const MacroState& s = *cx.macros;
    for (size_t i = 0; i < s.macro_count; i++) visit(*s.all_macros[i], context);
}

void macro_release_all(Context& cx) {
    MacroState& s = *cx.macros;
    free_all(s);
    // Reset so that the destructor, which frees again, finds nothing.
    s.all_macros = nullptr;
    s.macro_count = s.macro_room = 0;
    s.macros.clear();
    s.first_pass_text_differs = false;
}
