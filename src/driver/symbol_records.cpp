/*
 * Joins the label and macro tables, which give names and values, with the rows recorded in the
 * final pass, which give line numbers. gather_symbols() groups the rows by the address of the
 * table entry they refer to, then builds one record for each listed label and macro and has
 * take_lines() move the lines in. The grouping relies on those addresses, so the tables must still
 * hold the entries.
 */
#include "driver/symbol_records.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/names.h"
#include "driver/map_file.h"
#include "output/line_records.h"
#include "symbols/labels.h"
#include "symbols/macros.h"

namespace {

// What the final pass's rows said of one entry.
struct Lines {
    int32_t defined = 0;
    bool data = false;
    std::vector<int32_t> uses;
};

// A null l means no row named the entry, and the record stays as it was. Sorting must come first,
// since unique drops only neighbouring duplicates: 9, 4, 9 becomes 4, 9.
void take_lines(SymbolRecord& s, Lines* l) {
    if (!l) return;
    if (l->defined) s.line = l->defined;
    std::sort(l->uses.begin(), l->uses.end());
    l->uses.erase(std::unique(l->uses.begin(), l->uses.end()), l->uses.end());
    s.uses = std::move(l->uses);
}

}  // namespace

void gather_symbols(Context& cx, RunRecords& r) {
    std::unordered_map<const void*, Lines> lines;
    for (const RunRecords::SymbolLine& e : r.symbol_lines) {
        Lines& l = lines[e.what];
        if (!e.definition) {
            l.uses.push_back(e.line);
        } else if (!l.defined) {
            // The first definition row wins; 0 stands for none yet.
            l.defined = e.line;
            l.data = e.on_data;
        }
    }
    auto lines_of = [&](const void* what) {
        auto it = lines.find(what);
        return it == lines.end() ? nullptr : &it->second;
    };
    for (const Symbol* label : map_labels(cx)) {
        SymbolRecord s;
        s.name = label->name;
        s.value = static_cast<uint32_t>(label->value);
        s.position = static_cast<uint32_t>(label->file_offset);
        s.unresolved = !label->defined;
        s.moving = label_still_moving(cx, *label);
        if (label->defined) s.line = label->def_line;
        Lines* l = lines_of(label);
        if (l && l->data) s.kind = SYMBOL_DATA;
        take_lines(s, l);
        r.symbols.push_back(std::move(s));
    }
    for (const Macro* macro : map_macros(cx)) {
        SymbolRecord s;
        s.name = macro->name;
        s.kind = SYMBOL_MACRO;
        s.has_text = true;
        s.text.assign(macro->text, macro->text_length);
        take_lines(s, lines_of(macro));
        r.symbols.push_back(std::move(s));
    }
    // The kind breaks ties, so a label and a macro of one name keep a fixed order.
    std::sort(r.symbols.begin(), r.symbols.end(), [](const SymbolRecord& a, const SymbolRecord& b) {
        int c = name_compare(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.kind < b.kind;
    });
}
