#include "diag/diag.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "core/pass.h"

const char* const message_table[] = {
#define MESSAGE(id, text) text,
#include "diag/messages.def"
#undef MESSAGE
};
const size_t message_count = std::size(message_table);

int32_t warning_count = 0;
int32_t last_warning_line = 0;

namespace {
const char* source_name = nullptr;
}

void diag_set_source_name(const char* name) { source_name = name; }

void warn(MessageId id, const char* text, int32_t line) {
    // Several passes see the same line; of consecutive warnings for one line only the first counts.
    if (line != 0 && line == last_warning_line) return;
    warning_count++;
    if (text)
        std::fprintf(stderr, "Warning: %s '%s'", message_table[id], text);
    else
        std::fprintf(stderr, "Warning: %s", message_table[id]);
    if (line != 0)
        std::fprintf(stderr, ", %s line %d\n", source_name ? source_name : "", line);
    else
        std::fputs("\n", stderr);
    last_warning_line = line;
}

void warn_first_pass(MessageId id, const char* text) {
    if (pass_number == 1) warn(id, text, line_number);
}

void fatal(MessageId id, const char* detail) {
    std::fprintf(stderr, "fatal: %s, %s\n", message_table[id], detail);
    std::exit(EXIT_FATAL);
}

void syntax_error() {
    std::fprintf(stderr, "error: bad syntax, line %d\n", line_number);
    std::exit(EXIT_USAGE_OR_SYNTAX);
}
