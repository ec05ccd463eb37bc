#include "diag/diag.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/context.h"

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

const char* source(Context& cx) { return source_name ? source_name : ""; }

// The files named for the kinds of write, in the options form.
struct NamedOutput {
    const char* detail;
    const char* file;
};
NamedOutput named_outputs[3];
}  // namespace

void diag_set_source_name(Context& cx, const char* name) { source_name = name; }
void diag_set_style(Context& cx, DiagStyle s) { style = s; }
DiagStyle diag_style(Context& cx) { return style; }
void diag_set_listener(Context& cx, WarningListener l) { listener = l; }

namespace {
void warn_printed(Context& cx, MessageId id, const char* text, int32_t line, const char* reason, const char* file) {
    std::string printed;
    if (style == DIAG_GNU) {
        printed = file ? file : source(cx);
        if (line != 0) printed.append(":").append(std::to_string(line));
        printed.append(": warning: ");
    } else {
        printed = "Warning: ";
    }
    printed.append(message_table[id]);
    if (text) printed.append(" '").append(text).append("'");
    if (style == DIAG_QUARL && line != 0) printed.append(", ").append(source(cx)).append(" line ").append(std::to_string(line));
    if (reason) printed.append(": ").append(reason);
    std::fputs(printed.c_str(), stderr);
    std::fputs("\n", stderr);
    if (listener) listener(cx, printed.c_str());
}
}  // namespace

void warn(Context& cx, MessageId id, const char* text, int32_t line) {
    // Several passes see the same line; of consecutive warnings for one line only the first counts.
    if (line != 0 && line == last_warning_line) return;
    warning_count++;
    last_warning_line = line;
    warn_printed(cx, id, text, line, nullptr, nullptr);
}

void warn_reason(Context& cx, MessageId id, const char* text, const char* reason) {
    warning_count++;
    last_warning_line = 0;
    warn_printed(cx, id, text, 0, reason, text);
}

void warn_first_pass(Context& cx, MessageId id, const char* text) {
    if (cx.pass_number == 1) warn(cx, id, text, cx.line_number);
}

void diag_name_output(Context& cx, const char* detail, const char* file) {
    for (NamedOutput& n : named_outputs)
        if (!n.detail || std::strcmp(n.detail, detail) == 0) {
            n = NamedOutput{detail, file};
            return;
        }
}

void fatal(Context& cx, MessageId id, const char* detail) {
    int e = errno;  // of the call that failed, which is the caller's last
    const char* file = nullptr;
    for (const NamedOutput& n : named_outputs)
        if (n.detail && n.file && std::strcmp(n.detail, detail) == 0) file = n.file;
    const char* reason = e != 0 ? std::strerror(e) : nullptr;
    if (style == DIAG_GNU && file)
        std::fprintf(stderr, "%s: fatal error: %s, %s%s%s\n", file, message_table[id], detail, reason ? ": " : "",
                     reason ? reason : "");
    else if (style == DIAG_GNU)
        std::fprintf(stderr, "quarl: fatal error: %s, %s\n", message_table[id], detail);
    else if (file)
        std::fprintf(stderr, "fatal: %s, %s, %s%s%s\n", message_table[id], detail, file, reason ? ": " : "",
                     reason ? reason : "");
    else
        std::fprintf(stderr, "fatal: %s, %s\n", message_table[id], detail);
    throw RunEnd{EXIT_FATAL};
}

void fatal_input(Context& cx, const char* what, const char* file, int32_t line, const char* reason) {
    if (style == DIAG_GNU) {
        std::fprintf(stderr, "%s", file);
        if (line >= 0) std::fprintf(stderr, ":%d", line);
        std::fprintf(stderr, ": fatal error: %s", what);
    } else {
        std::fprintf(stderr, "fatal error - %s, %s", what, file);
        if (line >= 0) std::fprintf(stderr, " line %d", line);
    }
    if (reason) std::fprintf(stderr, ": %s", reason);
    std::fputs("\n", stderr);
    throw RunEnd{EXIT_BUFFER_LAYER};
}

void error_named_twice(Context& cx, const char* name) {
    std::fprintf(stderr, style == DIAG_GNU ? "quarl: error: '%s' is named twice\n" : "error: '%s' is named twice\n",
                 name);
}

void error_not_written(Context& cx, const char* name) {
    if (style == DIAG_GNU)
        std::fprintf(stderr, "%s: error: not written: warnings are errors\n", name);
    else
        std::fprintf(stderr, "error: '%s' not written: warnings are errors\n", name);
}

void note_no_listing_text(Context& cx, const char* source_file, const char* reason) {
    if (style == DIAG_GNU)
        std::fprintf(stderr, "%s: note: the listing shows no source text: %s\n", source_file, reason);
    else
        std::fprintf(stderr, "note: the listing shows no source text, %s: %s\n", source_file, reason);
}

void syntax_error(Context& cx) {
    if (style == DIAG_GNU)
        std::fprintf(stderr, "%s:%d: error: bad syntax\n", source(cx), cx.line_number);
    else
        std::fprintf(stderr, "error: bad syntax, line %d\n", cx.line_number);
    throw RunEnd{EXIT_USAGE_OR_SYNTAX};
}
