// Definition, references, highlights, rename, symbols and completion: all from the names of the
// text, so they work on a source that does not assemble.
#include <set>

#include "features.h"
#include "quarl.h"

// Lines and names are built from the member view.text, since the argument v has been moved from by
// then. Lines keeps a view into that text, so the text must stay in place as long as the context
// is used.
DocumentContext::DocumentContext(std::string u, DocumentView v)
    : uri(std::move(u)), view(std::move(v)), lines(view.text), names(view.text, lines) {}

// A missing or mistyped field makes at() or get() throw a json exception, which the dispatcher
// answers as invalid params; only the sign needs a check of its own.
Position position_of(const json& params) {
    const json& p = params.at("position");
    int line = p.at("line").get<int>();
    int character = p.at("character").get<int>();
    if (line < 0 || character < 0) throw RequestError(INVALID_PARAMS, "a position is never negative");
    return {line, static_cast<size_t>(character)};
}

json range_json(int line, size_t from, size_t to) {
    return {{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}};
}

namespace {

// Null when the position touches no name; each caller decides whether that is an empty answer or
// an error.
const NameAt* name_at(const DocumentContext& d, const json& params) {
    Position p = position_of(params);
    return d.names.at(p.line, p.character);
}

json location(const DocumentContext& d, const NameAt& n) { return {{"uri", d.uri}, {"range", range_json(n.line, n.column, n.end)}}; }

bool valid_name(const std::string& s) {
    if (s.empty() || !is_name_start(s[0])) return false;
    for (char c : s)
        if (!is_name_char(c)) return false;
    return true;
}

}  // namespace

// Answers null both when no name is under the cursor and when the name is used but defined nowhere
// in the text.
json definition(const DocumentContext& d, const json& params) {
    const NameAt* n = name_at(d, params);
    if (!n) return nullptr;
    const NameAt* def = d.names.definition(n->key);
    return def ? location(d, *def) : json(nullptr);
}

// Matches by key, so `start` finds `START`, and a name without a definition still lists its uses.
json references(const DocumentContext& d, const json& params) {
    const NameAt* n = name_at(d, params);
    json out = json::array();
    if (!n) return out;
    // An absent context counts as a wish for the declarations too.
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
    for (const NameAt& m : d.names.all())
        if (m.key == n->key) out.push_back({{"range", range_json(m.line, m.column, m.end)}, {"kind", m.defines() ? WRITE : READ}});
    return out;
}

// Every check comes before the first edit is built, so a refused rename yields an error and no
// partial change. The edits cover uses and definitions alike and replace each spelling with the
// new one exactly as typed.
json rename(const DocumentContext& d, const json& params) {
    const NameAt* n = name_at(d, params);
    std::string to = params.at("newName").get<std::string>();
    if (!n) throw RequestError(REQUEST_FAILED, "no label or EQU name here");
    if (!valid_name(to))
        throw RequestError(REQUEST_FAILED, "'" + to + "' is not a name: a letter, $, @ or _, then those or digits");
    if (quarl_reserved(to.data(), to.size())) throw RequestError(REQUEST_FAILED, "'" + to + "' is a reserved word");
    std::string key = name_key(to);
    // With an unchanged key only the case differs (`start` to `Start`), and the search would find
    // the name itself and refuse. Otherwise any occurrence of the new key is a conflict, even a
    // use without a definition, because the rename would merge two names.
    if (key != n->key)
        for (const NameAt& m : d.names.all())
            if (m.key == key)
                throw RequestError(REQUEST_FAILED, "'" + to + "' already exists (line " + std::to_string(m.line + 1) + ")");
    json edits = json::array();
    for (const NameAt& m : d.names.all())
        if (m.key == n->key) edits.push_back({{"range", range_json(m.line, m.column, m.end)}, {"newText", to}});
    return {{"changes", {{d.uri, edits}}}};
}

// Lists each definition in text order, including repeated ones. The analysis only adds the detail,
// so without one the symbols still appear.
json document_symbols(const DocumentContext& d) {
    constexpr int FUNCTION = 12, VARIABLE = 13, CONSTANT = 14;
    json out = json::array();
    for (const NameAt& n : d.names.all()) {
        if (!n.defines()) continue;
        int kind = n.kind == QUARL_NAME_LABEL ? FUNCTION : n.kind == QUARL_NAME_DATA ? VARIABLE : CONSTANT;
        std::string detail;
        if (d.view.analysis) {
            const Analysis& a = *d.view.analysis;
            if (auto l = a.labels.find(n.key); l != a.labels.end() && l->second.resolved) detail = l->second.address + "h";
            // Comes after the label lookup, so a key found in both maps shows its EQU text.
            if (auto m = a.macros.find(n.key); m != a.macros.end()) detail = "EQU " + m->second;
        }
        // The symbol's range spans the whole line, because the protocol wants the selection range
        // to lie inside it.
        size_t end = utf16_column(d.lines.line(static_cast<size_t>(n.line)), d.lines.line(static_cast<size_t>(n.line)).size());
        out.push_back({{"name", n.spelling},
                       {"detail", detail},
                       {"kind", kind},
                       {"range", range_json(n.line, 0, end)},
                       {"selectionRange", range_json(n.line, n.column, n.end)}});
    }
    return out;
}

// Offers the whole word list plus the names defined in the text and leaves narrowing by the typed
// prefix to the client. A position past the last line gives an empty line and so the full list.
json completion(const DocumentContext& d, const json& params) {
    constexpr int FUNCTION = 3, VARIABLE = 6, KEYWORD = 14, CONSTANT = 21;
    Position p = position_of(params);
    std::string_view line = d.lines.line(static_cast<size_t>(p.line));
    // After a full stop only the directives fit, and without their stop (it is typed already).
    size_t at = byte_column(line, p.character);
    // Walks back over the word being typed to see what stands before it: in `.mo` with the cursor
    // at 3, word goes from 3 to 1 and line[0] is the stop.
    size_t word = at;
    while (word > 0 && is_name_char(line[word - 1])) word--;
    bool after_stop = word > 0 && line[word - 1] == '.';
    // Indexed by word_class, so the order must match the library's class numbers, and a new class
    // needs an entry here.
    static const char* const class_names[] = {"mnemonic", "register", "size", "data", "operator", "directive", "prefix"};
    json items = json::array();
    const quarl_word* words;
    size_t count = quarl_words(&words);
    for (size_t i = 0; i < count; i++) {
        bool directive = words[i].word_class == QUARL_WORD_DIRECTIVE;
        if (after_stop && !directive) continue;
        std::string label = directive ? std::string(".") + words[i].name : words[i].name;
        // The label shows the stop for recognition, while insertText drops it after a typed one;
        // otherwise the text would end up with two.
        items.push_back({{"label", label},
                         {"kind", KEYWORD},
                         {"detail", class_names[words[i].word_class]},
                         {"insertText", after_stop ? words[i].name : label}});
    }
    if (!after_stop) {
        std::set<std::string> seen;
        for (const NameAt& n : d.names.all()) {
            // Insert reports whether the key is new, so a name defined twice is offered once, in
            // its first spelling.
            if (!n.defines() || !seen.insert(n.key).second) continue;
            int kind = n.kind == QUARL_NAME_LABEL ? FUNCTION : n.kind == QUARL_NAME_DATA ? VARIABLE : CONSTANT;
            items.push_back({{"label", n.spelling},
                             {"kind", kind},
                             {"detail", (n.kind == QUARL_NAME_EQU ? "EQU name, line " : "label, line ") + std::to_string(n.line + 1)}});
        }
    }
    return {{"isIncomplete", false}, {"items", items}};
}
