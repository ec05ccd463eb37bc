// The library's results as data (include/quarl.h): diagnostics, line records and symbols.
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_roles.h"
#include "driver/driver.h"
#include "driver/library_result.h"
#include "output/line_records.h"

#include "diag/diag.h"

namespace {

// The records of a result (none of a null one): their count, and the first or null.
template <typename T>
const T* records_of(const quarl_result* r, std::vector<T> quarl_result::*records, size_t* count) {
    // The member pointer picks which vector to hand out, so the three accessors below share one
    // treatment of null. A null result leaves v null, which gives a count of 0 and a null pointer.
    const std::vector<T>* v = r ? &(r->*records) : nullptr;
    if (count) *count = v ? v->size() : 0;
    // data() of an empty vector may or may not be null, so the empty case is turned into null
    // here.
    return v && !v->empty() ? v->data() : nullptr;
}

}  // namespace

void library_keep_diagnostics(Context& cx) { diag_keep_records(cx); }

void library_take_diagnostics(quarl_result& r, Context& cx) {
    // The severity is copied as a bare number below, so the two enumerations must agree; a
    // mismatch stops the build.
    static_assert(QUARL_SEVERITY_ERROR == int{SEVERITY_ERROR} && QUARL_SEVERITY_WARNING == int{SEVERITY_WARNING} &&
                      QUARL_SEVERITY_NOTE == int{SEVERITY_NOTE},
                  "quarl.h numbers the severities as diag/diag.h does");
    for (const DiagRecord& d : cx.diag->records) {
        // The C struct keeps a pointer into this string. Appending to the deque leaves earlier
        // strings in place, which matters even for short ones, whose characters can sit inside the
        // string object itself.
        const std::string& message = r.texts.emplace_back(d.message);
        r.diagnostics.push_back(quarl_diagnostic{d.severity, message.c_str(), d.printed_line, d.first_line, d.last_line,
                                                 d.column_start, d.column_end, d.suppressed ? 1 : 0});
    }
}

extern "C" const quarl_diagnostic* quarl_diagnostics(const quarl_result* r, size_t* count) {
    return records_of(r, &quarl_result::diagnostics, count);
}

extern "C" const quarl_line* quarl_lines(const quarl_result* r, size_t* count) {
    return records_of(r, &quarl_result::lines, count);
}

extern "C" const quarl_symbol* quarl_symbols(const quarl_result* r, size_t* count) {
    return records_of(r, &quarl_result::symbols, count);
}

namespace {

// The lines of the text as the scanner counts them: the last one without a line end counts too.
int32_t lines_of_text(const char* text, size_t size) {
    // "a\nb" and "a\nb\n" both give 2, and an empty text gives 0.
    int32_t lines = 0;
    for (size_t i = 0; i < size; i++)
        if (text[i] == '\n') lines++;
    if (size > 0 && text[size - 1] != '\n') lines++;
    return lines;
}

// line_of and library_take_records copy kinds across as numbers, and encoding_of does so with the
// form, so these checks must cover a value added to either side.
static_assert(int{LINE_EMPTY} == int{QUARL_LINE_EMPTY} && int{LINE_INSTRUCTION} == int{QUARL_LINE_INSTRUCTION} &&
              int{LINE_DATA} == int{QUARL_LINE_DATA});
static_assert(int{SYMBOL_LABEL} == int{QUARL_SYMBOL_LABEL} && int{SYMBOL_DATA} == int{QUARL_SYMBOL_DATA} &&
              int{SYMBOL_MACRO} == int{QUARL_SYMBOL_MACRO});
static_assert(int{FORM_SHORT_JUMP} == int{QUARL_FORM_SHORT_JUMP} && int{FORM_NEAR_JUMP} == int{QUARL_FORM_NEAR_JUMP} &&
              int{FORM_SIGN_EXTENDED_IMM8} == int{QUARL_FORM_SIGN_EXTENDED_IMM8} &&
              int{FORM_FULL_IMMEDIATE} == int{QUARL_FORM_FULL_IMMEDIATE} &&
              int{FORM_ACCUMULATOR} == int{QUARL_FORM_ACCUMULATOR} &&
              int{FORM_REGISTER_IN_OPCODE} == int{QUARL_FORM_REGISTER_IN_OPCODE} &&
              int{FORM_SHIFT_BY_ONE} == int{QUARL_FORM_SHIFT_BY_ONE} &&
              int{FORM_BREAKPOINT} == int{QUARL_FORM_BREAKPOINT});

quarl_encoding encoding_of(const EncodingRecord& e) {
    quarl_encoding out{};
    // The length comes from the destination array, so the record's array must be at least as
    // large; the same holds for the opcode here and the bytes in line_of.
    std::memcpy(out.prefixes, e.prefixes, sizeof out.prefixes);
    out.prefix_count = e.prefix_count;
    std::memcpy(out.opcode, e.opcode, sizeof out.opcode);
    out.opcode_size = e.opcode_size;
    out.has_modrm = e.has_modrm;
    out.modrm = e.modrm;
    out.has_sib = e.has_sib;
    out.sib = e.sib;
    out.displacement_size = e.displacement_size;
    out.displacement = e.displacement;
    out.immediate_size = e.immediate_size;
    out.immediate = e.immediate;
    out.immediate2_size = e.immediate2_size;
    out.immediate2 = e.immediate2;
    out.form = e.form;
    return out;
}

quarl_line line_of(const LineRecord& l) {
    quarl_line out{};
    out.line = l.line;
    out.kind = l.kind;
    out.address = l.address;
    out.position = l.position;
    out.size = l.size;
    std::memcpy(out.bytes, l.bytes, sizeof out.bytes);
    out.encoding = encoding_of(l.encoding);
    return out;
}

// Moves the string into the result and returns a pointer that lasts as long as the result's texts
// do.
const char* keep_text(quarl_result& r, std::string&& s) {
    r.texts.push_back(std::move(s));
    return r.texts.back().c_str();
}

}  // namespace

// Call it once, after the run has filled its records: names and texts are moved out of them, not
// copied. Without records the result's vectors stay as they are.
void library_take_records(quarl_result& r, MemoryIo& io) {
    if (!io.records) return;
    RunRecords& records = *io.records;
    if (records.want_lines) {
        // A null text counts as empty, so last is 0 and only records with bytes pass the test
        // below.
        int32_t last = lines_of_text(io.text ? io.text : "", io.text ? io.size : 0);
        r.lines.reserve(records.lines.size());
        for (const LineRecord& l : records.lines)
            if (l.line <= last || l.size != 0) r.lines.push_back(line_of(l));
    }
    if (!records.want_symbols) return;
    r.symbols.reserve(records.symbols.size());
    for (SymbolRecord& s : records.symbols) {
        quarl_symbol out{};
        out.name = keep_text(r, std::move(s.name));
        out.kind = s.kind;
        out.value = s.value;
        out.position = s.position;
        // An empty text that is present gives a pointer to an empty string; null means the symbol
        // has no text.
        out.text = s.has_text ? keep_text(r, std::move(s.text)) : nullptr;
        out.line = s.line;
        // A list is added even when there are no uses, so back() is this symbol's own. Its data
        // pointer stays good as later lists are appended to the deque.
        r.uses.emplace_back(s.uses.begin(), s.uses.end());
        out.uses = r.uses.back().empty() ? nullptr : r.uses.back().data();
        out.use_count = r.uses.back().size();
        out.unresolved = s.unresolved;
        out.moving = s.moving;
        r.symbols.push_back(out);
    }
}
