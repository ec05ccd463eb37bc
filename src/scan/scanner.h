// The scanner: turns the current input buffer into tokens for the parser.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "core/semvalue.h"

// What one run's scanner keeps between tokens.
struct ScanState {};

enum ScanMode { SCAN_NORMAL, SCAN_EQU_TEXT };

extern ScanMode scan_mode;
extern int32_t line_token_count;
extern SemValue token_value;
// The position count of the last identifier returned (an EQU line's name is the last one before
// its text).
extern int32_t last_ident_position;

// Line counting starts again at line 1 (the count is the Context's line_number).
void scanner_begin_pass(Context& cx);
// The kind of the next token (0 at the end of the input); its value is left in token_value.
int next_token(Context& cx);
