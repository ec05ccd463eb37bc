#include "diag/diag.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/context.h"

// Indexed by MessageId: the enum expands the same messages.def, so both keep one order.
const char* const message_table[] = {
#define MESSAGE(id, text) text,
#include "diag/messages.def"
#undef MESSAGE
};

namespace {
// Gives an empty string while no name is set, because the callers append the result to a
// std::string, which must not be given null.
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

void diag_keep_records(Context& cx) { cx.diag->keep_records = true; }
void diag_set_locator(Context& cx, DiagLocator locator) { cx.diag->locator = locator; }

DiagPlace diag_place_here(Context& cx) {
    int32_t line = cx.reader.line_read ? cx.reader.line_read : cx.line_number;
    return DiagPlace{line + cx.statement_echoes, cx.reader.shifted, cx.echoed_line_ends - cx.statement_echoes};
}

namespace {

// Whether diagnostics are made records of: for the library's data, and for the gnu form, whose
// lines name the statement and its column.
bool records_wanted(const DiagState& s) { return s.keep_records || s.style == DIAG_GNU; }

// The statement's lines and the columns of the operand or token, where the locator finds them.
void locate(Context& cx, DiagRecord& r, std::string& hint) {
    if (r.place.line > 0) {
        r.first_line = r.place.line;
        r.last_line = r.place.line + r.place.more_lines;
    }
    if (cx.diag->locator && r.place.line > 0) cx.diag->locator(cx, r, hint);
}

// "prog.asm:12:5: " under -X gnu: the statement's line and the 1-based column where known.
std::string gnu_where(Context& cx, const char* file, int32_t line, const DiagRecord* r) {
    std::string where = file ? file : source(cx);
    int32_t shown = r && r->first_line > 0 ? r->first_line : line;
    if (shown != 0) where.append(":").append(std::to_string(shown));
    if (r && r->first_line > 0 && r->column_start >= 0) where.append(":").append(std::to_string(r->column_start + 1));
    return where.append(": ");
}

void keep(Context& cx, DiagRecord&& r) {
    if (cx.diag->keep_records) cx.diag->records.push_back(std::move(r));
}

// A located diagnostic, and the note after it where it has a hint: the note names the same place.
void keep_located(Context& cx, DiagRecord&& r, const std::string& hint, bool printed) {
    if (hint.empty()) {
        keep(cx, std::move(r));
        return;
    }
    if (printed && cx.diag->style == DIAG_GNU)
        std::fprintf(cx.err, "%snote: %s\n", gnu_where(cx, nullptr, r.printed_line, &r).c_str(), hint.c_str());
    DiagRecord note = r;
    note.severity = SEVERITY_NOTE;
    note.id = -2;
    note.message = hint;
    keep(cx, std::move(r));
    keep(cx, std::move(note));
}

void warn_printed(Context& cx, MessageId id, const char* text, int32_t line, const char* reason, const char* file,
                  const DiagRecord* r) {
    DiagStyle style = cx.diag->style;
    std::string printed;
    if (style == DIAG_GNU) {
        printed = gnu_where(cx, file, line, r);
        printed.append("warning: ");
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

// The data's text: a character as the form for editors shows it, so that the text is UTF-8.
std::string message_text(MessageId id, const char* text, const char* reason) {
    std::string m = message_table[id];
    if (text) m.append(" '").append(diag_shown_text(id, text, DIAG_GNU)).append("'");
    if (reason) m.append(": ").append(reason);
    return m;
}

// An error or note as a record of the library's data, with no columns; on the statement of
// `line` when it names one (0: none).
void keep_plain(Context& cx, DiagSeverity severity, std::string message, int32_t printed_line, int32_t line = 0) {
    if (!cx.diag->keep_records) return;
    DiagRecord r;
    r.severity = severity;
    r.id = -2;
    r.message = std::move(message);
    r.printed_line = printed_line;
    r.first_line = r.last_line = line;
    keep(cx, std::move(r));
}

}  // namespace

void warn(Context& cx, MessageId id, const char* text, int32_t line) { warn_at(cx, id, text, line, DiagPlace{line, 0}); }

void warn_at(Context& cx, MessageId id, const char* text, int32_t line, DiagPlace place) {
    // Several passes see the same line; of consecutive warnings for one line only the first counts.
    DiagState& s = *cx.diag;
    bool suppressed = line != 0 && line == s.last_warning_line;
    if (!suppressed) {
        s.warning_count++;
        s.last_warning_line = line;
    }
    if (!records_wanted(s)) {
        if (!suppressed) warn_printed(cx, id, text, line, nullptr, nullptr, nullptr);
        return;
    }
    DiagRecord r;
    r.id = id;
    r.message = message_text(id, text, nullptr);
    r.text = text;
    r.printed_line = line;
    r.place = line != 0 ? place : DiagPlace{};
    r.suppressed = suppressed;
    std::string hint;
    locate(cx, r, hint);
    if (!suppressed) warn_printed(cx, id, text, line, nullptr, nullptr, &r);
    r.text = nullptr;
    keep_located(cx, std::move(r), hint, !suppressed);
}

void warn_reason(Context& cx, MessageId id, const char* text, const char* reason) {
    cx.diag->warning_count++;
    cx.diag->last_warning_line = 0;
    warn_printed(cx, id, text, 0, reason, text, nullptr);
    if (cx.diag->keep_records) {
        DiagRecord r;
        r.id = id;
        r.message = message_text(id, text, reason);
        keep(cx, std::move(r));
    }
}

void warn_first_pass(Context& cx, MessageId id, const char* text) {
    if (cx.pass_number == 1) warn_at(cx, id, text, cx.line_number, diag_place_here(cx));
}

void diag_name_output(Context& cx, const char* detail, const char* file) {
    // Takes the first slot that is free or already has this detail, so naming a detail again
    // replaces its file. Only the pointers are stored: both strings must outlive their use by
    // fatal.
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
    std::string kept = std::string(message_table[id]) + ", " + detail;
    if (file) kept.append(", ").append(file).append(reason ? ": " : "").append(reason ? reason : "");
    keep_plain(cx, SEVERITY_ERROR, kept, 0);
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
    keep_plain(cx, SEVERITY_ERROR, std::string(what) + (reason ? ": " : "") + (reason ? reason : ""), line > 0 ? line : 0);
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
    keep_plain(cx, SEVERITY_ERROR, std::string("'") + name + "' is named twice", 0);
    std::fprintf(cx.err,
                 cx.diag->style == DIAG_GNU ? "quarl: error: '%s' is named twice\n" : "error: '%s' is named twice\n",
                 name);
}

void error_not_written(Context& cx, const char* name) {
    keep_plain(cx, SEVERITY_ERROR, "not written: warnings are errors", 0);  // as -X gnu says it, after the name
    if (cx.diag->style == DIAG_GNU)
        std::fprintf(cx.err, "%s: error: not written: warnings are errors\n", name);
    else
        std::fprintf(cx.err, "error: '%s' not written: warnings are errors\n", name);
}

void diag_keep_note(Context& cx, int32_t line, const std::string& message) {
    keep_plain(cx, SEVERITY_NOTE, message, line, line);
}

void note_no_listing_text(Context& cx, const char* source_file, const char* reason) {
    keep_plain(cx, SEVERITY_NOTE, std::string("the listing shows no source text: ") + reason, 0);
    if (cx.diag->style == DIAG_GNU)
        std::fprintf(cx.err, "%s: note: the listing shows no source text: %s\n", source_file, reason);
    else
        std::fprintf(cx.err, "note: the listing shows no source text, %s: %s\n", source_file, reason);
}

void syntax_error(Context& cx) {
    // The token that could not be read is the one after those the parser shifted on its line.
    DiagPlace here = diag_place_here(cx);
    if (records_wanted(*cx.diag)) {
        DiagRecord r;
        r.severity = SEVERITY_ERROR;
        r.message = "bad syntax";
        r.printed_line = cx.line_number;
        r.place = DiagPlace{here.line, here.token + 1};
        std::string hint;
        locate(cx, r, hint);
        if (cx.diag->style == DIAG_GNU)
            std::fprintf(cx.err, "%serror: bad syntax\n", gnu_where(cx, nullptr, cx.line_number, &r).c_str());
        else
            std::fprintf(cx.err, "error: bad syntax, line %d\n", cx.line_number);
        keep_located(cx, std::move(r), hint, true);
    } else {
        std::fprintf(cx.err, "error: bad syntax, line %d\n", cx.line_number);
    }
    throw RunEnd{EXIT_USAGE_OR_SYNTAX};
}
