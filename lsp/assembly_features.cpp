// Hover, inlay hints, code actions and diagnostics: what the last assembly of the document
// printed, its listing and its map.
#include <cstdio>
#include <set>

#include "features.h"
#include "forms.h"
#include "quarl.h"

namespace {

std::string hex8(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%08X", v);
    return s;
}

// The words of a line's statement before its comment, with their byte columns.
struct Word {
    std::string_view text;
    size_t column;
    bool label;  // followed by a colon
};
std::vector<Word> words_of(std::string_view line) {
    std::vector<Word> out;
    for (size_t i = 0; i < line.size();) {
        char c = line[i];
        if (c == ';') break;
        if (c == '\'') {
            size_t close = line.find('\'', i + 1);
            i = close == std::string_view::npos ? line.size() : close + 1;
        } else if (c >= '0' && c <= '9') {
            while (i < line.size() && (is_name_char(line[i]) || line[i] == '.')) i++;
        } else if (is_name_start(c)) {
            size_t b = i;
            while (i < line.size() && is_name_char(line[i])) i++;
            size_t after = i;
            while (after < line.size() && (line[after] == ' ' || line[after] == '\t')) after++;
            out.push_back({line.substr(b, i - b), b, after < line.size() && line[after] == ':'});
        } else {
            i++;
        }
    }
    return out;
}

bool is_mnemonic(std::string_view w) {
    static const std::set<std::string> mnemonics = [] {
        std::set<std::string> s;
        const quarl_word* words;
        size_t n = quarl_words(&words);
        for (size_t i = 0; i < n; i++)
            if (words[i].word_class == QUARL_WORD_MNEMONIC) s.insert(words[i].name);
        return s;
    }();
    return mnemonics.count(name_key(w)) != 0;
}

// The mnemonic of a line: the first word after its labels and prefixes, when it is one.
const Word* mnemonic_of(const std::vector<Word>& words) {
    for (const Word& w : words) {
        if (w.label) continue;
        std::string k = name_key(w.text);
        if (k == "LOCK" || k == "REP" || k == "REPE" || k == "REPZ" || k == "REPNE" || k == "REPNZ") continue;
        return is_mnemonic(w.text) ? &w : nullptr;
    }
    return nullptr;
}

std::string line_summary(const Analysis& a, int line) {
    auto r = a.rows.find(line);
    if (r == a.rows.end()) return "line " + std::to_string(line + 1) + ": not in the listing";
    std::string s = "line " + std::to_string(line + 1) + ": address " + hex8(r->second.address) + "h, file position " +
                    hex8(r->second.position) + "h";
    s += r->second.bytes.empty() ? ", no bytes" : ", bytes `" + r->second.bytes + "`";
    return s;
}

std::string name_hover(const DocumentContext& d, const NameAt& n) {
    const NameAt* def = d.names.definition(n.key);
    std::string where = def ? "defined on line " + std::to_string(def->line + 1) : "defined nowhere in this text";
    const Analysis* a = d.view.analysis.get();
    if (a) {
        if (auto m = a->macros.find(n.key); m != a->macros.end())
            return "`" + n.spelling + " EQU " + m->second + "`\n\ntext macro, " + where;
        if (auto l = a->labels.find(n.key); l != a->labels.end()) {
            if (!l->second.resolved)
                return "label `" + n.spelling + "`: unresolved (first used on line " + std::to_string(l->second.first_use) +
                       "), reads 0";
            return "label `" + n.spelling + "`: address " + l->second.address + "h, file position " + l->second.position +
                   "h, " + where;
        }
    }
    if (def && def->kind == QUARL_NAME_EQU) {
        // no assembly to read the text from: the source's own words after EQU
        std::string_view line = d.lines.line(static_cast<size_t>(def->line));
        return "`" + std::string(line.substr(0, line.find(';'))) + "`\n\ntext macro, " + where;
    }
    return "`" + n.spelling + "`: " + where + (a ? "" : " (no assembly yet)");
}

}  // namespace

json hover(const DocumentContext& d, const json& params) {
    Position p = position_of(params);
    std::string_view line = d.lines.line(static_cast<size_t>(p.line));
    if (static_cast<size_t>(p.line) >= d.lines.count()) return nullptr;
    const Analysis* a = d.view.analysis.get();
    std::string text;
    if (const NameAt* n = d.names.at(p.line, p.character)) {
        text = name_hover(d, *n);
    } else if (!a) {
        return nullptr;
    } else if (a->rows.empty()) {
        text = "no listing: the last assembly stopped (status " + std::to_string(a->status) + ")";
    } else {
        text = line_summary(*a, p.line);
        std::vector<Word> words = words_of(line);
        const Word* m = mnemonic_of(words);
        size_t at = byte_column(line, p.character);
        if (m && m->column <= at && at <= m->column + m->text.size()) {
            auto r = a->rows.find(p.line);
            std::string form = r == a->rows.end() ? "" : describe_form(listed_bytes(r->second.bytes));
            text = "`" + name_key(m->text) + "`" + (form.empty() ? "" : ": " + form) + "\n\n" + text;
        }
    }
    return {{"contents", {{"kind", "markdown"}, {"value", text}}}};
}

json inlay_hints(const DocumentContext& d, const json& params) {
    json out = json::array();
    const Analysis* a = d.view.analysis.get();
    if (!a) return out;
    int from = params.at("/range/start/line"_json_pointer).get<int>();
    int to = params.at("/range/end/line"_json_pointer).get<int>();
    for (auto it = a->rows.lower_bound(from); it != a->rows.end() && it->first <= to; ++it) {
        if (it->second.bytes.empty()) continue;
        std::string_view line = d.lines.line(static_cast<size_t>(it->first));
        out.push_back({{"position", {{"line", it->first}, {"character", utf16_column(line, line.size())}}},
                       {"label", it->second.bytes},
                       {"paddingLeft", true}});
    }
    return out;
}

json code_actions(const DocumentContext& d, const json& params) {
    // A program that does not settle: a forward jump that the last pass made short can say so,
    // which fixes its form from the first pass on and takes it out of the moving.
    json out = json::array();
    const Analysis* a = d.view.analysis.get();
    if (!a || !a->unsettled) return out;
    int from = params.at("/range/start/line"_json_pointer).get<int>();
    int to = params.at("/range/end/line"_json_pointer).get<int>();
    for (int l = from; l <= to && static_cast<size_t>(l) < d.lines.count(); l++) {
        auto r = a->rows.find(l);
        if (r == a->rows.end() || !is_short_jump(listed_bytes(r->second.bytes))) continue;
        std::string_view line = d.lines.line(static_cast<size_t>(l));
        std::vector<Word> words = words_of(line);
        const Word* m = mnemonic_of(words);
        if (!m || name_key(m->text)[0] != 'J') continue;
        const Word* target = m + 1;
        if (target == words.data() + words.size() || is_mnemonic(target->text)) continue;
        if (name_key(target->text) == "SHORT" || quarl_reserved(target->text.data(), target->text.size())) continue;
        const NameAt* n = d.names.at(l, utf16_column(line, target->column));
        const NameAt* def = n ? d.names.definition(n->key) : nullptr;
        if (!def || def->line <= l) continue;  // a backward jump is sized against a known target
        size_t at = utf16_column(line, target->column);
        std::string title = "Write " + name_key(m->text) + " SHORT " + n->spelling + " (the listing shows it short)";
        out.push_back({{"title", title},
                       {"kind", "quickfix"},
                       {"edit", {{"changes", {{d.uri, json::array({{{"range", range_json(l, at, at)}, {"newText", "SHORT "}}})}}}}}});
    }
    return out;
}

json diagnostics_of(const Analysis& a, const Lines& lines) {
    json out = json::array();
    for (const Diagnostic& g : a.diagnostics) {
        std::string_view line = lines.line(static_cast<size_t>(g.line));
        // The operand or token the diagnostic names; without one, the line's text.
        size_t first = line.find_first_not_of(" \t");
        size_t from = first == std::string_view::npos ? 0 : utf16_column(line, first);
        size_t to = utf16_column(line, line.size());
        if (g.column_start >= 0 && static_cast<size_t>(g.column_start) <= line.size()) {
            from = utf16_column(line, static_cast<size_t>(g.column_start));
            to = utf16_column(line, std::min(line.size(), static_cast<size_t>(g.column_end)));
        }
        out.push_back({{"range", range_json(g.line, from, std::max(from, to))},
                       {"severity", g.severity},
                       {"source", "quarl"},
                       {"message", g.message}});
    }
    return out;
}
