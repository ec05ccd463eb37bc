/*
 * Runs one assembly through the library and copies its records into an Analysis that owns all its
 * data, for the hovers, hints, code actions and diagnostics to read. analyse makes the call, then
 * hands the result to three readers that each fill their own part of the Analysis. They turn the
 * library's 1-based lines into the protocol's 0-based ones and copy each text, since pointers into
 * the result die with it.
 */
#include "analysis.h"

#include <algorithm>
#include <memory>

#include "text.h"

namespace {

static_assert(int{SEVERITY_ERROR} == int{QUARL_SEVERITY_ERROR} &&
                  int{SEVERITY_WARNING} == int{QUARL_SEVERITY_WARNING} &&
                  int{SEVERITY_INFORMATION} == int{QUARL_SEVERITY_NOTE},
              "the protocol's severities number as the library's");

// Texts of the library may hold any bytes of the source: made valid UTF-8 to stand in JSON.
std::string text_of(const char* s) { return s ? valid_utf8(s) : std::string(); }

void read_diagnostics(const quarl_result* r, Analysis& a) {
    size_t n = 0;
    const quarl_diagnostic* d = quarl_diagnostics(r, &n);
    a.diagnostics.reserve(n);
    for (size_t i = 0; i < n; i++) {
        Diagnostic g;
        g.severity = d[i].severity == QUARL_SEVERITY_WARNING ? SEVERITY_WARNING
                     : d[i].severity == QUARL_SEVERITY_NOTE  ? SEVERITY_INFORMATION
                                                             : SEVERITY_ERROR;
        g.message = text_of(d[i].message);
        g.line = d[i].first_line > 0 ? d[i].first_line - 1 : 0;
        g.last_line = d[i].last_line > d[i].first_line ? d[i].last_line - 1 : g.line;
        if (d[i].first_line > 0 && d[i].column_start >= 0) {
            g.column_start = d[i].column_start;
            // An end at or before the start collapses to an empty range, so column_end is never
            // below column_start.
            g.column_end = d[i].column_end > d[i].column_start ? d[i].column_end : d[i].column_start;
        }
        g.suppressed = d[i].suppressed != 0;
        a.diagnostics.push_back(std::move(g));
    }
}

void read_lines(const quarl_result* r, Analysis& a) {
    size_t n = 0;
    const quarl_line* l = quarl_lines(r, &n);
    for (size_t i = 0; i < n; i++) {
        if (l[i].line < 1) continue;
        LineRecord& row = a.rows[l[i].line - 1];
        row.kind = l[i].kind;
        row.address = l[i].address;
        row.position = l[i].position;
        row.size = l[i].size;
        static_assert(sizeof l[i].bytes == sizeof row.bytes, "a record keeps as many bytes as the library's");
        // A line of 3 bytes keeps 3; a DUP of 100 keeps the first 16, while `size` still says 100.
        row.kept = l[i].size < row.bytes.size() ? static_cast<size_t>(l[i].size) : row.bytes.size();
        std::copy(l[i].bytes, l[i].bytes + row.kept, row.bytes.begin());
        row.encoding = l[i].encoding;
    }
}

void read_symbols(const quarl_result* r, Analysis& a) {
    size_t n = 0;
    const quarl_symbol* s = quarl_symbols(r, &n);
    for (size_t i = 0; i < n; i++) {
        if (!s[i].name) continue;
        // Keyed by name_key because hover looks a symbol up by the key of the name under the
        // cursor.
        Symbol& y = a.symbols[name_key(s[i].name)];
        y.name = text_of(s[i].name);
        y.kind = s[i].kind;
        y.value = s[i].value;
        y.position = s[i].position;
        // Empty for a symbol without text. When the text is all blanks, the search below returns
        // npos and the erase empties it.
        y.text = text_of(s[i].text);
        // the text as kept starts with the blanks after EQU, which a hover does not show
        y.text.erase(0, y.text.find_first_not_of(" \t"));
        y.line = s[i].line > 0 ? s[i].line - 1 : -1;
        for (size_t u = 0; u < s[i].use_count; u++) y.uses.push_back(s[i].uses[u] - 1);
        y.unresolved = s[i].unresolved != 0;
        y.moving = s[i].moving != 0;
        if (y.moving) a.unsettled = true;
    }
}

}  // namespace

Analysis analyse(const std::string& text, const std::string& name, const std::vector<std::string>& options) {
    std::vector<const char*> args;
    // These pointers borrow from `options`, which must stay unchanged until the call returns.
    for (const std::string& o : options) args.push_back(o.c_str());
    // The records are all the server reads: no image, listing or map is made, and the texts on
    // standard error are left unread (-q keeps the report out of standard output).
    quarl_options o;
    quarl_options_init(&o);
    o.outputs = QUARL_OUTPUT_LINES | QUARL_OUTPUT_SYMBOLS;
    o.quiet = 1;
    Analysis a;
    a.text = text;
    // The deleter frees the result on every return path, after the readers have copied from it.
    std::unique_ptr<quarl_result, void (*)(quarl_result*)> r(
        quarl_assemble_with(text.data(), text.size(), name.c_str(), &o, args.data(), static_cast<int>(args.size())),
        quarl_free);
    // The accessors would take a null result, but would yield no diagnostic to show the user.
    if (!r) {
        a.status = 254;
        a.diagnostics.push_back({0, SEVERITY_ERROR, "out of memory"});
        return a;
    }
    a.status = quarl_status(r.get());
    // Set before read_symbols, which only ever raises the flag when a symbol is still moving.
    a.unsettled = a.status == 2;  // the report's "(still)"
    read_diagnostics(r.get(), a);
    read_lines(r.get(), a);
    read_symbols(r.get(), a);
    return a;
}
