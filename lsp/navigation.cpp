// Definition, references, highlights, rename, symbols and completion: all from the names of the
// text, so they work on a source that does not assemble.
#include <cstdio>
#include <set>

#include "features.h"
#include "quarl.h"

// Members are initialised in the order features.h declares them, not in the order written here.
// `view` must stay ahead of `lines` and `names`, which are built from the text moved into it.
DocumentContext::DocumentContext(std::string u, DocumentView v)
    : uri(std::move(u)), view(std::move(v)), lines(view.text), names(view.text, lines) {}

Position position_of(const json& params) {
    const json& p = params.at("position");
    int line = p.at("line").get<int>();
    int character = p.at("character").get<int>();
    // This test comes before the cast to size_t, which would turn -1 into a huge column. A missing
    // field throws from `at` instead.
    if (line < 0 || character < 0) throw RequestError(INVALID_PARAMS, "a position is never negative");
    return {line, static_cast<size_t>(character)};
}

json range_json(int line, size_t from, size_t to) { return range_json(line, from, line, to); }

json range_json(int line, size_t from, int end_line, size_t to) {
    return {{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", end_line}, {"character", to}}}};
}

std::string hex8(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%08X", v);
    return s;
}

namespace {

// The pointer leads into the context's own list and lives no longer than it; null means that the
// cursor is on no name.
const NameAt* name_at(const DocumentContext& d, const json& params) {
    Position p = position_of(params);
    return d.names.at(p.line, p.character);
}

json location(const DocumentContext& d, const NameAt& n) { return {{"uri", d.uri}, {"range", range_json(n.line, n.column, n.end)}}; }

// The kind of name a definition makes, for the answers that name it.
std::string kind_of(const NameAt& n) {
    switch (n.kind) {
    case QUARL_NAME_LABEL: return "label";
    case QUARL_NAME_DATA: return "data name";
    case QUARL_NAME_EQU: return "EQU name";
    default: return "name";
    }
}

// Why `to` cannot replace the name `from`, or empty when it can.
std::string refusal(const DocumentContext& d, const NameAt& from, const std::string& to) {
    // The checks run from spelling to meaning. The library must read all of `to` as one
    // identifier: if it stops early, as after one byte of `a b`, the text would become several
    // tokens.
    size_t read = quarl_identifier(to.data(), to.size());
    if (read == 0) return "'" + to + "' is not a name: quarl reads no name at its start";
    if (read < to.size())
        return "'" + to + "' is not one name: quarl reads '" + to.substr(0, read) + "' as a name and stops there";
    if (int c = word_class_of(to); c >= 0)
        return "'" + to + "' is a reserved word (a " + word_class_name(c) + "), and a name cannot be spelt as one";
    std::string key = name_key(to);
    // This has to precede the search for existing names, where changing `Start` to `START` would
    // find the name itself and be refused.
    if (key == from.key) return {};  // the same name in other case
    if (const NameAt* def = d.names.definition(key))
        return "'" + to + "' already exists: the " + kind_of(*def) + " '" + def->spelling + "' of line " +
               std::to_string(def->line + 1);
    // A name that is used but defined nowhere also blocks the rename, because its uses would
    // silently start to refer to the renamed one.
    for (const NameAt& m : d.names.all())
        if (m.key == key)
            return "'" + to + "' already exists: line " + std::to_string(m.line + 1) + " uses '" + m.spelling +
                   "' (defined nowhere), and the two would become one";
    return {};
}

}  // namespace

// Null answers both a cursor on no name and a name that is used without a definition. With
// duplicate definitions the first one is given.
json definition(const DocumentContext& d, const json& params) {
    const NameAt* n = name_at(d, params);
    if (!n) return nullptr;
    const NameAt* def = d.names.definition(n->key);
    return def ? location(d, *def) : json(nullptr);
}

json references(const DocumentContext& d, const json& params) {
    const NameAt* n = name_at(d, params);
    json out = json::array();
    if (!n) return out;
    // Definitions are included unless the client sends false; the JSON pointer lets `context` or
    // its field be absent.
    bool declarations = params.value("/context/includeDeclaration"_json_pointer, true);
    for (const NameAt& m : d.names.all())
        if (m.key == n->key && (declarations || !m.defines())) out.push_back(location(d, m));
    return out;
}

json highlights(const DocumentContext& d, const json& params) {
    const NameAt* n = name_at(d, params);
    json out = json::array();
    if (!n) return out;
    constexpr int READ = 2, WRITE = 3;
    // Names match by key, so spellings that differ in case are marked together. A definition
    // counts as a write, a use as a read.
    for (const NameAt& m : d.names.all())
        if (m.key == n->key) out.push_back({{"range", range_json(m.line, m.column, m.end)}, {"kind", m.defines() ? WRITE : READ}});
    return out;
}

json rename(const DocumentContext& d, const json& params) {
    Position p = position_of(params);
    const NameAt* n = d.names.at(p.line, p.character);
    std::string to = params.at("newName").get<std::string>();
    // Off any name, the word around the cursor is cut out only to choose the better error: a
    // reserved word gets its class named, anything else the general message. The column is
    // converted first, as the identifier functions work on bytes.
    if (!n) {
        std::string_view line = d.lines.line(static_cast<size_t>(p.line));
        size_t at = byte_column(line, p.character), start = identifier_start(line, at);
        std::string word(line.substr(start, identifier_at(line, start)));
        if (int c = word.empty() ? -1 : word_class_of(word); c >= 0)
            throw RequestError(REQUEST_FAILED, "'" + word + "' is a reserved word (a " + word_class_name(c) +
                                                   "): only labels, data names and EQU names can be renamed");
        throw RequestError(REQUEST_FAILED, "no label, data name or EQU name here");
    }
    // The refusal is settled before an edit is built, so the client receives either the whole
    // rename or an error.
    if (std::string why = refusal(d, *n, to); !why.empty()) throw RequestError(REQUEST_FAILED, why);
    json edits = json::array();
    // Definitions and uses in whatever case are replaced by the exact spelling of `to`, so a
    // rename also makes mixed spellings uniform.
    for (const NameAt& m : d.names.all())
        if (m.key == n->key) edits.push_back({{"range", range_json(m.line, m.column, m.end)}, {"newText", to}});
    return {{"changes", {{d.uri, edits}}}};
}

json document_symbols(const DocumentContext& d) {
    constexpr int FUNCTION = 12, VARIABLE = 13, CONSTANT = 14;
    json out = json::array();
    for (const NameAt& n : d.names.all()) {
        if (!n.defines()) continue;
        int kind = n.kind == QUARL_NAME_LABEL ? FUNCTION : n.kind == QUARL_NAME_DATA ? VARIABLE : CONSTANT;
        std::string detail;
        // The names come from the current text, but the analysis may be of an earlier one or
        // absent. A name it does not know is still listed, with an empty detail.
        if (d.view.analysis) {
            const auto& symbols = d.view.analysis->symbols;
            if (auto y = symbols.find(n.key); y != symbols.end())
                detail = y->second.kind == QUARL_SYMBOL_MACRO ? "EQU " + y->second.text
                         : y->second.unresolved               ? ""
                                                              : hex8(y->second.value) + "h";
        }
        // The range covers the whole line, since the protocol requires it to contain the selection
        // range, which is the name alone.
        size_t end = utf16_column(d.lines.line(static_cast<size_t>(n.line)), d.lines.line(static_cast<size_t>(n.line)).size());
        out.push_back({{"name", n.spelling},
                       {"detail", detail},
                       {"kind", kind},
                       {"range", range_json(n.line, 0, end)},
                       {"selectionRange", range_json(n.line, n.column, n.end)}});
    }
    return out;
}

json completion(const DocumentContext& d, const json& params) {
    constexpr int FUNCTION = 3, VARIABLE = 6, KEYWORD = 14, CONSTANT = 21;
    Position p = position_of(params);
    std::string_view line = d.lines.line(static_cast<size_t>(p.line));
    // After a full stop only the directives fit, and without their stop (it is typed already).
    size_t at = byte_column(line, p.character);
    size_t word = identifier_start(line, at);
    // `word` is where the identifier at the cursor begins, so for `.da` with a start of 1 the stop
    // is found at line[0]. The test for 0 comes first because there is no byte before the line's
    // start.
    bool after_stop = word > 0 && line[word - 1] == '.';
    json items = json::array();
    const quarl_word* words;
    size_t count = quarl_words(&words);
    for (size_t i = 0; i < count; i++) {
        bool directive = words[i].word_class == QUARL_WORD_DIRECTIVE;
        if (after_stop && !directive) continue;
        std::string label = directive ? std::string(".") + words[i].name : words[i].name;
        items.push_back({{"label", label},
                         {"kind", KEYWORD},
                         {"detail", word_class_name(words[i].word_class)},
                         {"insertText", after_stop ? words[i].name : label}});
    }
    if (!after_stop) {
        std::set<std::string> seen;
        for (const NameAt& n : d.names.all()) {
            // The order of the two tests matters: a use is skipped before its key enters `seen`,
            // so it cannot hide a definition further down. Of several definitions of one key only
            // the first is offered.
            if (!n.defines() || !seen.insert(n.key).second) continue;
            int kind = n.kind == QUARL_NAME_LABEL ? FUNCTION : n.kind == QUARL_NAME_DATA ? VARIABLE : CONSTANT;
            items.push_back({{"label", n.spelling},
                             {"kind", kind},
                             {"detail", (n.kind == QUARL_NAME_EQU ? "EQU name, line " : "label, line ") + std::to_string(n.line + 1)}});
        }
    }
    // What has been typed so far does not narrow the list; `isIncomplete` false tells the client
    // that it may filter these items itself as typing goes on.
    return {{"isIncomplete", false}, {"items", items}};
}
