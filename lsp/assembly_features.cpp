// Hover, inlay hints, code actions and diagnostics: what the last assembly of the document
// returned as data, its line records, symbols and diagnostics.
#include <optional>

#include "features.h"
#include "forms.h"
#include "quarl.h"

namespace {

// A word of a line, in byte columns.
struct Word {
    size_t column = 0, length = 0;
};

// The mnemonic of a line's statement: the first word after its labels and prefixes, when it is
// one. Before a mnemonic stand only names, colons and blanks, so nothing but names is read.
std::optional<Word> mnemonic_of(std::string_view line) {
    for (size_t at = 0; at < line.size();) {
        if (line[at] == ';' || line[at] == '\'' || line[at] == '"') return std::nullopt;
        size_t n = identifier_at(line, at);
        if (n == 0) {
            at++;
            continue;
        }
        int c = word_class_of(line.substr(at, n));
        if (c == QUARL_WORD_MNEMONIC) return Word{at, n};
        if (c >= 0 && c != QUARL_WORD_PREFIX) return std::nullopt;
        at += n;
    }
    return std::nullopt;
}

std::string hex_bytes(const LineRecord& r, size_t most) {
    std::string s;
    static const char digits[] = "0123456789ABCDEF";
    size_t shown = std::min(most, r.kept);
    for (size_t i = 0; i < shown; i++) {
        if (i) s += ' ';
        s += digits[r.bytes[i] >> 4];
        s += digits[r.bytes[i] & 15];
    }
    if (r.size > shown) s += " … (" + std::to_string(r.size) + " bytes)";
    return s;
}

std::string line_summary(const LineRecord& r, int line) {
    std::string s = "line " + std::to_string(line + 1) + ": address " + hex8(r.address) + "h, file position " +
                    hex8(r.position) + "h";
    return s + (r.size == 0 ? ", no bytes" : ", bytes `" + hex_bytes(r, 16) + "`");
}

std::string lines_list(const std::vector<int>& lines) {
    std::string s;
    size_t shown = std::min<size_t>(lines.size(), 8);
    for (size_t i = 0; i < shown; i++) s += (i ? ", " : "") + std::to_string(lines[i] + 1);
    if (lines.size() > shown) s += " and " + std::to_string(lines.size() - shown) + " more";
    return (lines.size() == 1 ? "line " : "lines ") + s;
}

std::string name_hover(const DocumentContext& d, const NameAt& n) {
    const Analysis* a = d.view.analysis.get();
    const Symbol* y = nullptr;
    if (a)
        if (auto it = a->symbols.find(n.key); it != a->symbols.end()) y = &it->second;
    if (y) {
        std::string where = y->line >= 0 ? "defined on line " + std::to_string(y->line + 1) : "defined nowhere";
        if (!y->uses.empty()) where += ", used on " + lines_list(y->uses);
        if (y->kind == QUARL_SYMBOL_MACRO) return "`" + y->name + " EQU " + y->text + "`\n\ntext macro, " + where;
        std::string what = (y->kind == QUARL_SYMBOL_DATA ? "data label `" : "label `") + n.spelling + "`";
        if (y->unresolved)
            return what + ": unresolved" +
                   (y->uses.empty() ? "" : " (first used on line " + std::to_string(y->uses[0] + 1) + ")") +
                   ", reads 0";
        return what + ": address " + hex8(y->value) + "h, file position " + hex8(y->position) + "h, " + where +
               (y->moving ? "; still moving in the last pass" : "");
    }
    const NameAt* def = d.names.definition(n.key);
    std::string where = def ? "defined on line " + std::to_string(def->line + 1) : "defined nowhere in this text";
    if (def && def->kind == QUARL_NAME_EQU) {
        // no assembly to read the text from: the source's own line
        std::string_view line = d.lines.line(static_cast<size_t>(def->line));
        return "`" + std::string(line.substr(0, line.find(';'))) + "`\n\ntext macro, " + where;
    }
    return "`" + n.spelling + "`: " + where + (a ? "" : " (no assembly yet)");
}

std::string instruction_hover(const LineRecord& r, std::string_view line) {
    std::string title;
    if (std::optional<Word> m = mnemonic_of(line)) {
        title = "`";
        title += name_key(line.substr(m->column, m->length));
        title += "`";
    }
    std::string form = describe_form(r.encoding, r.address, r.size);
    if (!form.empty()) title += (title.empty() ? "" : ": ") + form;
    std::string fields = encoding_fields(r.encoding);
    std::string out = title;
    if (!fields.empty()) out += (out.empty() ? "" : "\n\n") + ("`" + fields + "`");
    return out;
}

}  // namespace

json hover(const DocumentContext& d, const json& params) {
    Position p = position_of(params);
    if (static_cast<size_t>(p.line) >= d.lines.count()) return nullptr;
    std::string_view line = d.lines.line(static_cast<size_t>(p.line));
    const Analysis* a = d.view.analysis.get();
    std::string text;
    if (const NameAt* n = d.names.at(p.line, p.character)) {
        text = name_hover(d, *n);
    } else if (!a) {
        return nullptr;
    } else if (auto r = a->rows.find(p.line); r == a->rows.end()) {
        // a run that stopped (a syntax error, a fatal one) has no final pass to record
        bool stopped = a->status == 255 || a->status == 254;
        text = "line " + std::to_string(p.line + 1) + ": no record" +
               (stopped ? ", the last assembly stopped (status " + std::to_string(a->status) + ")"
                        : ", the final pass did not read it");
    } else {
        text = line_summary(r->second, p.line);
        if (r->second.kind == QUARL_LINE_INSTRUCTION) {
            std::string about = instruction_hover(r->second, line);
            if (!about.empty()) text = about + "\n\n" + text;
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
        if (it->second.size == 0) continue;
        std::string_view line = d.lines.line(static_cast<size_t>(it->first));
        out.push_back({{"position", {{"line", it->first}, {"character", utf16_column(line, line.size())}}},
                       {"label", hex_bytes(it->second, 8)},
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
    for (auto r = a->rows.lower_bound(from); r != a->rows.end() && r->first <= to; ++r) {
        int l = r->first;
        if (r->second.kind != QUARL_LINE_INSTRUCTION || !is_short_jump(r->second.encoding)) continue;
        std::string_view line = d.lines.line(static_cast<size_t>(l));
        std::optional<Word> m = mnemonic_of(line);
        if (!m || name_key(line.substr(m->column, 1)) != "J") continue;
        // the target: the name right after the mnemonic (`JMP SHORT x` has a word between)
        size_t after = m->column + m->length;
        while (after < line.size() && (line[after] == ' ' || line[after] == '\t')) after++;
        size_t at = utf16_column(line, after);
        const NameAt* n = d.names.at(l, at);
        if (n && n->column != at) n = nullptr;  // a name that ends there, not one that starts there
        const NameAt* def = n ? d.names.definition(n->key) : nullptr;
        if (!def || def->line <= l) continue;  // a backward jump is sized against a known target
        std::string mnemonic = name_key(line.substr(m->column, m->length));
        std::string title = "Write " + mnemonic + " SHORT " + n->spelling + " (the last pass made it short)";
        out.push_back({{"title", title},
                       {"kind", "quickfix"},
                       {"edit", {{"changes", {{d.uri, json::array({{{"range", range_json(l, at, at)}, {"newText", "SHORT "}}})}}}}}});
    }
    return out;
}

json diagnostics_of(const Analysis& a, const Lines& lines) {
    // The range is the operand or token the library names; without one, the statement from its
    // first word to the end of its last line. A warning that the one-warning-a-line rule kept
    // out of quarl's texts is shown all the same, as a hint: it is real, but quarl did not count it.
    constexpr int HINT = 4;
    json out = json::array();
    for (const Diagnostic& g : a.diagnostics) {
        std::string_view first = lines.line(static_cast<size_t>(g.line));
        size_t from, to;
        int end_line = g.line;
        if (g.column_start >= 0) {
            from = utf16_column(first, static_cast<size_t>(g.column_start));
            to = utf16_column(first, static_cast<size_t>(g.column_end));
        } else {
            size_t word = first.find_first_not_of(" \t");
            from = word == std::string_view::npos ? 0 : utf16_column(first, word);
            end_line = std::max(g.line, g.last_line);
            std::string_view last = lines.line(static_cast<size_t>(end_line));
            to = std::max(end_line == g.line ? from : 0, utf16_column(last, last.size()));
        }
        int severity = g.suppressed ? HINT : g.severity;
        std::string message = g.message + (g.suppressed ? " (not counted: quarl prints one warning a line)" : "");
        out.push_back({{"range", range_json(g.line, from, end_line, to)},
                       {"severity", severity},
                       {"source", "quarl"},
                       {"message", message}});
    }
    return out;
}
