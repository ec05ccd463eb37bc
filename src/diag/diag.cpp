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

namespace {
const char* source(Context& cx) { return cx.diag->source_name ? cx.diag->source_name : ""; }
using NamedOutput = DiagState::NamedOutput;
}  // namespace

void diag_set_source_name(Context& cx, const char* name) { cx.diag->source_name = name; }
void diag_set_style(Context& cx, DiagStyle s) { cx.diag->style = s; }
DiagStyle diag_style(Context& cx) { return cx.diag->style; }
void diag_set_listener(Context& cx, WarningListener l) { cx.diag->listener = l; }

std::string diag_shown_text(MessageId id, const char* text, DiagStyle style) {
    if (id != MSG_ILLEGAL_INPUT) return text;
    // The character's bytes (scan/scanner.cpp): the command line's own form prints the first as
    // it is; the form for editors a printable character whole, any other byte as \xHH.
    if (style == DIAG_QUARL) return std::string(text, text[0] ? 1 : 0);
    auto c = static_cast<unsigned char>(text[0]);
    // A byte of no character comes alone; a character of more than one byte is whole.
    bool whole = c >= 0x80 ? text[1] != 0 : c >= 0x20 && c != 0x7F;
    if (whole) return text;
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    return hex;
}

namespace {
void warn_printed(Context& cx, MessageId id, const char* text, int32_t line, const char* reason, const char* file) {
    DiagStyle style = cx.diag->style;
    std::string printed;
    if (style == DIAG_GNU) {
        printed = file ? file : source(cx);
        if (line != 0) printed.append(":").append(std::to_string(line));
        printed.append(": warning: ");
    } else {
        printed = "Warning: ";
    }
    printed.append(message_table[id]);
    if (text) printed.append(" '").append(diag_shown_text(id, text, style)).append("'");
    if (style == DIAG_QUARL && line != 0)
        printed.append(", ").append(source(cx)).append(" line ").append(std::to_string(line));
    if (reason) printed.append(": ").append(reason);
    std::fputs(printed.c_str(), cx.err);
    std::fputs("\n", cx.err);
    if (cx.diag->listener) cx.diag->listener(cx, printed.c_str());
}
}  // namespace

void warn(Context& cx, MessageId id, const char* text, int32_t line) {
    // Several passes see the same line; of consecutive warnings for one line only the first counts.
    DiagState& s = *cx.diag;
    if (line != 0 && line == s.last_warning_line) return;
    s.warning_count++;
    s.last_warning_line = line;
    warn_printed(cx, id, text, line, nullptr, nullptr);
}

void warn_reason(Context& cx, MessageId id, const char* text, const char* reason) {
    cx.diag->warning_count++;
    cx.diag->last_warning_line = 0;
    warn_printed(cx, id, text, 0, reason, text);
}

void warn_first_pass(Context& cx, MessageId id, const char* text) {
    if (cx.pass_number == 1) warn(cx, id, text, cx.line_number);
}

void diag_name_output(Context& cx, const char* detail, const char* file) {
    for (NamedOutput& n : cx.diag->named_outputs)
        if (!n.detail || std::strcmp(n.detail, detail) == 0) {
            n = NamedOutput{detail, file};
            return;
        }
}

void fatal(Context& cx, MessageId id, const char* detail) {
    int e = errno;  // of the call that failed, which is the caller's last
    const char* file = nullptr;
    for (const NamedOutput& n : cx.diag->named_outputs)
        if (n.detail && n.file && std::strcmp(n.detail, detail) == 0) file = n.file;
    const char* reason = e != 0 ? std::strerror(e) : nullptr;
    if (cx.diag->style == DIAG_GNU && file)
        std::fprintf(cx.err, "%s: fatal error: %s, %s%s%s\n", file, message_table[id], detail, reason ? ": " : "",
                     reason ? reason : "");
    else if (cx.diag->style == DIAG_GNU)
        std::fprintf(cx.err, "quarl: fatal error: %s, %s\n", message_table[id], detail);
    else if (file)
        std::fprintf(cx.err, "fatal: %s, %s, %s%s%s\n", message_table[id], detail, file, reason ? ": " : "",
                     reason ? reason : "");
    else
        std::fprintf(cx.err, "fatal: %s, %s\n", message_table[id], detail);
    throw RunEnd{EXIT_FATAL};
}

void fatal_input(Context& cx, const char* what, const char* file, int32_t line, const char* reason) {
    if (cx.diag->style == DIAG_GNU) {
        std::fprintf(cx.err, "%s", file);
        if (line >= 0) std::fprintf(cx.err, ":%d", line);
        std::fprintf(cx.err, ": fatal error: %s", what);
    } else {
        std::fprintf(cx.err, "fatal error - %s, %s", what, file);
        if (line >= 0) std::fprintf(cx.err, " line %d", line);
    }
    if (reason) std::fprintf(cx.err, ": %s", reason);
    std::fputs("\n", cx.err);
    throw RunEnd{EXIT_BUFFER_LAYER};
}

void error_named_twice(Context& cx, const char* name) {
    std::fprintf(cx.err,
                 cx.diag->style == DIAG_GNU ? "quarl: error: '%s' is named twice\n" : "error: '%s' is named twice\n",
                 name);
}

void error_not_written(Context& cx, const char* name) {
    if (cx.diag->style == DIAG_GNU)
        std::fprintf(cx.err, "%s: error: not written: warnings are errors\n", name);
    else
        std::fprintf(cx.err, "error: '%s' not written: warnings are errors\n", name);
}

void note_no_listing_text(Context& cx, const char* source_file, const char* reason) {
    if (cx.diag->style == DIAG_GNU)
        std::fprintf(cx.err, "%s: note: the listing shows no source text: %s\n", source_file, reason);
    else
        std::fprintf(cx.err, "note: the listing shows no source text, %s: %s\n", source_file, reason);
}

void syntax_error(Context& cx) {
    if (cx.diag->style == DIAG_GNU)
        std::fprintf(cx.err, "%s:%d: error: bad syntax\n", source(cx), cx.line_number);
    else
        std::fprintf(cx.err, "error: bad syntax, line %d\n", cx.line_number);
    throw RunEnd{EXIT_USAGE_OR_SYNTAX};
}
