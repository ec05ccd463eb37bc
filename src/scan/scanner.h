// The scanner: turns the current input buffer into tokens for the parser.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "core/semvalue.h"
#include "scan/text_arena.h"

enum ScanMode { SCAN_NORMAL, SCAN_EQU_TEXT };

// What one run's scanner keeps between tokens.
struct ScanState {
    ScanMode scan_mode = SCAN_NORMAL;
    int32_t line_token_count = 0;
    SemValue token_value{};  // the value of the token next_token returned last
    // The position count of the last identifier returned (an EQU line's name is the last one
    // before its text).
    int32_t last_ident_position = 0;

    TextArena texts;
    bool after_line_end = true;
    // Where the token being matched starts, in the current buffer (see Match in scanner.cpp).
    char* tok = nullptr;
};

// Line counting starts again at line 1 (the count is the Context's line_number).
void scanner_begin_pass(Context& cx);
// The kind of the next token (0 at the end of the input); its value is left in token_value.
int next_token(Context& cx);
