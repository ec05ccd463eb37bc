#include "symbols/macros.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag/diag.h"
#include "driver/state.h"
#include "symbols/labels.h"
#include "symbols/name_index.h"

namespace {

// Nothing observes the order of macros, so a hash index is the whole table.
NameIndex<Macro> macros;
std::vector<Macro*> all_macros;

char* copy_text(const char* s, size_t* len) {
    size_t n = std::strlen(s);
    char* c = static_cast<char*>(std::malloc(n + 1));
    if (!c) fatal(MSG_ALLOC_FAILURE, "macro table");
    std::memcpy(c, s, n + 1);
    if (len) *len = n;
    return c;
}

}  // namespace

void macro_define(const char* name, const char* text) {
    if (pass_number != 1) return;
    if (Symbol** slot = label_find_slot(name)) {
        if ((*slot)->defined) {
            warn_first_pass(MSG_ALREADY_DEFINED, name);
            return;
        }
        // A name that was only used so far becomes the macro: its uses were never a label.
        label_unlink(slot);
    }
    if (macros.find(name)) {
        warn_first_pass(MSG_ALREADY_DEFINED, name);
        return;
    }
    Macro* m = static_cast<Macro*>(std::malloc(sizeof(Macro)));
    if (!m) fatal(MSG_ALLOC_FAILURE, "macro table");
    m->name = copy_text(name, nullptr);
    m->text = copy_text(text, &m->text_length);
    m->frames = 0;
    macros.insert(m);
    all_macros.push_back(m);
}

Macro* macro_find(const char* name) { return macros.empty() ? nullptr : macros.find(name); }

bool macro_table_empty() { return macros.empty(); }

void macro_release_all() {
    for (Macro* m : all_macros) {
        std::free(m->name);
        std::free(m->text);
        std::free(m);
    }
    all_macros.clear();
    macros.clear();
}
