#include "diag/diag.h"

#include <cstdio>
#include <cstdlib>

#include "driver/rehearsal.h"
#include "driver/state.h"
#include "scan/scanner.h"

const char* const message_table[18] = {
    "8-bit constant out of range",
    "16-bit constant out of range",
    "invalid scaling factor, use 2 or 4 or 8",
    "ESP can't be used as index",
    "the operand must be ST(0), review it",
    "invalid ST index, 0 throught 7 are valid",
    "division by zero",
    "negative index, supressing block",
    "illegal input",
    "unterminated string",
    "allocation failure",
    "unresolved symbol",
    "symbol already defined",
    "recursive usage ignored",
    "macro stack overflow",
    "I/O error",
    "unable to open input file",
    "unable to open output file",
};

int32_t warning_count = 0;
int32_t last_warning_line = 0;

void warn(MessageId id, const char* text, int32_t line) {
    // Several passes see the same line; of consecutive warnings for one line only the first counts.
    if (line != 0 && line == last_warning_line) return;
    warning_count++;
    if (text)
        std::fprintf(stderr, "Warning: %s '%s'", message_table[id], text);
    else
        std::fprintf(stderr, "Warning: %s", message_table[id]);
    if (line != 0)
        std::fprintf(stderr, ", %s line %d\n", input_name ? input_name : "", line);
    else
        std::fputs("\n", stderr);
    last_warning_line = line;
}

void warn_first_pass(MessageId id, const char* text) {
    if (pass_number == 1) warn(id, text, line_number);
}

void warn_final_pass(MessageId id, const char* text) {
    if (final_pass)
        warn(id, text, line_number);
    else if (rehearsing)
        rehearsal_warning(id, text, line_number);
}

void fatal(MessageId id, const char* detail) {
    std::fprintf(stderr, "fatal: %s, %s\n", message_table[id], detail);
    std::exit(EXIT_FATAL);
}

void syntax_error() {
    std::fprintf(stderr, "error: bad syntax, line %d\n", line_number);
    std::exit(EXIT_USAGE_OR_SYNTAX);
}
