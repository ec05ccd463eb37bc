// The library's results as data (include/quarl.h): diagnostics, line records and symbols.
#include "driver/library_result.h"

namespace {

template <typename T>
const T* records_of(const std::vector<T>& v, size_t* count) {
    if (count) *count = v.size();
    return v.empty() ? nullptr : v.data();
}

}  // namespace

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
