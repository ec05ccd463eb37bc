#include "driver/diag_places.h"

#include <cstring>

#include "core/names.h"
#include "driver/driver.h"
#include "driver/syntax_hints.h"
#include "grammar.h"
#include "scan/buffers.h"
#include "scan/line_tokens.h"

namespace {

// The source's text, read once at the first diagnostic that needs it: a file is opened again as
// the listing opens it; a text that cannot be had leaves the diagnostics without columns.
bool load(Context& cx, DiagPlaces& p) {
    if (p.loaded) return p.text != nullptr;
    p.loaded = true;
    DriverState& d = *cx.driver;
    if (!p.text) {
        if (!d.source_file) return false;
        const char* why = nullptr;
        FILE* f = source_open_again(cx, d.source_file, d.input_name, &why);
        if (!f) return false;
        char block[65536];
        for (size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;) p.owned.append(block, got);
        std::fclose(f);
        p.text = p.owned.data();
        p.size = p.owned.size();
    }
    // A 0x1A byte ends the text, as the scanner reads it.
    if (const void* eof = std::memchr(p.text, 0x1A, p.size)) p.size = static_cast<size_t>(static_cast<const char*>(eof) - p.text);
    p.line_starts.push_back(0);
    for (const char* at = p.text; (at = static_cast<const char*>(std::memchr(at, '\n', p.size - static_cast<size_t>(at - p.text))));)
        p.line_starts.push_back(static_cast<size_t>(++at - p.text));
    return true;
}

// The n-th (from 0) mark or name token of the line that matches.
template <typename T, typename Pred>
const T* nth(const std::vector<T>& all, int n, Pred pred) {
    for (const T& x : all)
        if (pred(x) && n-- == 0) return &x;
    return nullptr;
}

void locate(Context& cx, DiagRecord& r, std::string& hint) {
    DiagPlaces& p = cx.driver->places;
    if (!load(cx, p) || static_cast<size_t>(r.place.line) > p.line_starts.size()) return;
    size_t start = p.line_starts[static_cast<size_t>(r.place.line - 1)];
    size_t end = start;
    while (end < p.size && p.text[end] != '\n') end++;
    // The scanner never sees CR bytes: the line is read without them, and its columns are mapped
    // back to the bytes of the source.
    std::string line;
    std::vector<int32_t> column;
    for (size_t i = start; i < end; i++)
        if (p.text[i] != '\r') {
            line.push_back(p.text[i]);
            column.push_back(static_cast<int32_t>(i - start));
        }
    column.push_back(static_cast<int32_t>(end - start));
    if (end > start && p.text[end - 1] == '\r' && column.size() >= 2) column.back() = column[column.size() - 2] + 1;
    LineTokens tokens = line_tokens(cx, line.data(), line.size());

    int32_t first = -1, last = -1;
    int32_t at = -1;  // the token of the syntax error
    std::string text = r.text ? r.text : "";
    // Only the scanner's reports repeat on a line and are told apart by their order.
    bool counted = r.id == MSG_ILLEGAL_INPUT || r.id == MSG_UNTERMINATED_STRING;
    int n = counted ? p.seen[{r.place.line, r.id, text}]++ : 0;
    auto named = [&](const LineToken& t) { return t.kind == IDENT && name_compare(t.text.c_str(), text.c_str()) == 0; };
    switch (r.id) {
    case MESSAGE_SYNTAX:
        at = r.place.token - 1;
        token_span(tokens, r.place.token, first, last);
        break;
    case MSG_ILLEGAL_INPUT:
    case MSG_UNTERMINATED_STRING: {
        char c = r.id == MSG_ILLEGAL_INPUT ? text[0] : '\'';
        if (const LineMark* m = nth(tokens.marks, n, [&](const LineMark& m) { return m.c == c; })) first = m->first, last = m->last;
        break;
    }
    case MSG_RECURSIVE_MACRO:
        if (const LineMark* m = nth(tokens.marks, 0, [&](const LineMark& m) { return m.c == 0 && name_compare(m.name.c_str(), text.c_str()) == 0; }))
            first = m->first, last = m->last;
        break;
    case MSG_UNRESOLVED:
    case MSG_ALREADY_DEFINED:
        if (const LineToken* t = nth(tokens.tokens, 0, named)) first = t->first, last = t->last;
        break;
    default:
        if (r.place.token > 0)
            operand_span(tokens, r.place.token, r.id == MSG_CONST8_RANGE || r.id == MSG_CONST16_RANGE, first, last);
        break;
    }
    if (first >= 0) {
        r.column_start = column[static_cast<size_t>(first)];
        r.column_end = column[static_cast<size_t>(last)];
    }
    // A pair of double quotes is one habit: the opening one takes the hint.
    if (r.id != MSG_ILLEGAL_INPUT || text != "\"" || n % 2 == 0) hint = diagnostic_hint(r, tokens, at);
}

}  // namespace

void places_use_text(Context& cx, const char* text, size_t size) {
    DiagPlaces& p = cx.driver->places;
    p.text = text ? text : "";
    p.size = text ? size : 0;
}

void places_attach(Context& cx) { diag_set_locator(cx, locate); }
