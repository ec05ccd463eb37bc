// The library's results as data (include/quarl.h): diagnostics, line records and symbols.
#include "driver/library_result.h"

#include "diag/diag.h"

namespace {

template <typename T>
const T* records_of(const std::vector<T>& v, size_t* count) {
    if (count) *count = v.size();
    return v.empty() ? nullptr : v.data();
}

}  // namespace

void library_keep_diagnostics(Context& cx) { diag_keep_records(cx); }

void library_take_diagnostics(quarl_result& r, Context& cx) {
    static_assert(QUARL_SEVERITY_ERROR == int{SEVERITY_ERROR} && QUARL_SEVERITY_WARNING == int{SEVERITY_WARNING} &&
                      QUARL_SEVERITY_NOTE == int{SEVERITY_NOTE},
                  "quarl.h numbers the severities as diag/diag.h does");
    for (const DiagRecord& d : cx.diag->records) {
        const std::string& message = r.texts.emplace_back(d.message);
        r.diagnostics.push_back(quarl_diagnostic{d.severity, message.c_str(), d.printed_line, d.first_line, d.last_line,
                                                 d.column_start, d.column_end, d.suppressed ? 1 : 0});
    }
}

extern "C" const quarl_diagnostic* quarl_diagnostics(const quarl_result* r, size_t* count) {
    if (!r) {
        if (count) *count = 0;
        return nullptr;
    }
    return records_of(r->diagnostics, count);
}

extern "C" const quarl_line* quarl_lines(const quarl_result* r, size_t* count) {
    if (!r) {
        if (count) *count = 0;
        return nullptr;
    }
    return records_of(r->lines, count);
}

extern "C" const quarl_symbol* quarl_symbols(const quarl_result* r, size_t* count) {
    if (!r) {
        if (count) *count = 0;
        return nullptr;
    }
    return records_of(r->symbols, count);
}
