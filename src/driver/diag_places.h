// The places of diagnostics: the statement's line is read again from the source (the text in
// memory, or the file opened again), cut into tokens as the scanner cut it (scan/line_tokens.h),
// and the diagnostic's token count or text picks the operand or token. Only the lines of
// diagnostics are read, and only when a record is wanted (-X gnu, the library): the passes keep
// no columns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/context.h"
#include "diag/diag.h"

struct DiagPlaces {
    const char* text = nullptr;  // the source's bytes: the library's, or `owned`
    size_t size = 0;
    bool loaded = false;
    std::string owned;
    std::vector<size_t> line_starts;
    // How many diagnostics of a kind and text a line has had: the n-th illegal '"' of a line is
    // the n-th of its characters '"'.
    std::map<std::tuple<int32_t, int, std::string>, int> seen;
};

// The library's run: the source's text, which outlives the run.
void places_use_text(Context& cx, const char* text, size_t size);
// Installs the locator (diag/diag.h) for the run.
void places_attach(Context& cx);
