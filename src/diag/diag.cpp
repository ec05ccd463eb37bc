#include "diag/diag.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/pass.h"

const char* const message_table[] = {
#define MESSAGE(id, text) text,
#include "diag/messages.def"
#undef MESSAGE
};

int32_t warning_count = 0;
int32_t last_warning_line = 0;

namespace {
const char* source_name = nullptr;
DiagStyle style = DIAG_QUARL;
WarningListener listener = nullptr;

const char* source() { return source_name ? source_name : ""; }
}  // namespace

void diag_set_source_name(const char* name) { source_name = name; }
void diag_set_style(DiagStyle s) { style = s; }
DiagStyle diag_style() { return style; }
void diag_set_listener(WarningListener l) { listener = l; }

namespace {
void warn_printed(MessageId id, const char* text, int32_t line, const char* reason) {
    std::string printed;
    if (style == DIAG_GNU) {
        printed = source();
        if (line != 0) printed.append(":").append(std::to_string(line));
        printed.append(": warning: ");
    } else {
        printed = "Warning: ";
    }
    printed.append(message_table[id]);
    if (text) printed.append(" '").append(text).append("'");
    if (style == DIAG_QUARL && line != 0) printed.append(", ").append(source()).append(" line ").append(std::to_string(line));
    if (reason) printed.append(": ").append(reason);
    std::fputs(printed.c_str(), stderr);
    std::fputs("\n", stderr);
    if (listener) listener(printed.c_str());
}
}  // namespace

void warn(MessageId id, const char* text, int32_t line) {
    // Several passes see the same line; of consecutive warnings for one line only the first counts.
    if (line != 0 && line == last_warning_line) return;
    warning_count++;
    last_warning_line = line;
    warn_printed(id, text, line, nullptr);
}

void warn_reason(MessageId id, const char* text, const char* reason) {
    warning_count++;
    last_warning_line = 0;
    warn_printed(id, text, 0, reason);
}

void warn_first_pass(MessageId id, const char* text) {
    if (pass_number == 1) warn(id, text, line_number);
}

void fatal(MessageId id, const char* detail) {
    std::fprintf(stderr, "fatal: %s, %s\n", message_table[id], detail);
    std::exit(EXIT_FATAL);
}

void syntax_error() {
    if (style == DIAG_GNU)
        std::fprintf(stderr, "%s:%d: error: bad syntax\n", source(), line_number);
    else
        std::fprintf(stderr, "error: bad syntax, line %d\n", line_number);
    std::exit(EXIT_USAGE_OR_SYNTAX);
}
