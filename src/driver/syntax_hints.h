// The hint that follows a diagnostic in the gnu form and the library's data: after the syntax
// error, the token that could not be read and, where the line shows a habit of another assembler,
// how quarl spells it; after an illegal double quote or an unresolved `$`, the habit alone. The
// habits are the rows of syntax_hints.def.
#pragma once
#include <string>

#include "diag/diag.h"
#include "scan/line_tokens.h"

enum HintId {
#define HINT(id, habit, quarl, advice) HINT_##id,
#include "driver/syntax_hints.def"
#undef HINT
    HINT_NONE
};

// `at`: the index of the token the parser could not read (the syntax error), else -1.
std::string diagnostic_hint(const DiagRecord& record, const LineTokens& line, int32_t at);
