// One line of the source read again as the scanner reads it, each token with its columns: what
// the place of a diagnostic is found by (driver/diag_places.h). Only the line of a diagnostic is
// read so, after the scanner read it: the scanner itself keeps no columns.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"

struct LineToken {
    int kind;              // the parser's token kind (grammar.h); '\n' for the line's end
    int32_t first, last;   // columns, last exclusive; a token of a macro's text has its name's
    std::string text;      // as written: of a name, a keyword, a number
};

// What the scanner reports of a line besides its tokens: an illegal character (c, its first
// byte; `name`, its bytes), an unterminated string (c = '\''), a recursive use of a macro (c = 0,
// the macro in `name`).
struct LineMark {
    char c;
    int32_t first, last;
    std::string name;
};

struct LineTokens {
    std::vector<LineToken> tokens;  // in the order the parser receives them, the line's end last
    std::vector<LineMark> marks;
    int32_t head = 0;  // the index of the statement's first word after its labels (mnemonic, DB, ...)
};

// Reads the `n` bytes of a line (no line end, no CR) as the final pass reads it: the macros
// of the run's table are expanded where the scanner expands them.
LineTokens line_tokens(Context& cx, const char* text, size_t n);

// An operand of the statement: the tokens (indexes) between two commas after its first word,
// outside brackets and parentheses.
struct LineOperand {
    int32_t first, last;
    bool has_value;  // a number, name or string stands in it (not a register alone)
};
std::vector<LineOperand> line_operands(const LineTokens& line);

// The columns of the k-th token (1-based) of the line; past the tokens, the line's end.
void token_span(const LineTokens& line, int32_t k, int32_t& first, int32_t& last);
// The columns of the operand that holds the k-th token; a token before the operands is its own
// span. `value`: the operand concerned holds a value (a constant out of range), so an operand of
// a register alone gives way to the one before it that holds one (OUT 300,AL).
void operand_span(const LineTokens& line, int32_t k, bool value, int32_t& first, int32_t& last);
bool is_register_token(int kind);
bool is_data_word(int kind);  // DB, DW, DD, DQ, DF
