// Every warning, fatal error and syntax error goes through here. The warnings that only the
// final pass prints go through the pass output first (output/pass_output.h: warn_final_pass).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/exit_status.h"

enum MessageId : int {
#define MESSAGE(id, text) id,
#include "diag/messages.def"
#undef MESSAGE
};

// How many messages there are: a noted warning holds its message in a byte.
constexpr int MESSAGE_COUNT = 0
#define MESSAGE(id, text) +1
#include "diag/messages.def"
#undef MESSAGE
    ;

extern const char* const message_table[];

// The source name that warnings with a line print; the driver owns the text.
void diag_set_source_name(Context& cx, const char* name);

// The two forms of diagnostics: quarl's own ("Warning: <text>, prog.asm line 12") and the one
// editors and build tools read ("prog.asm:12: warning: <text>").
enum DiagStyle : uint8_t { DIAG_QUARL, DIAG_GNU };
void diag_set_style(Context& cx, DiagStyle style);
DiagStyle diag_style(Context& cx);
// A warning's text as the style prints it. An illegal-input warning holds the bytes of a whole
// character of valid UTF-8, or a byte that starts none: the command line's own form shows the
// first byte as it is, the form for editors (and the library's records) a printable character
// whole and any other byte as \xHH (upper case).
std::string diag_shown_text(MessageId id, const char* text, DiagStyle style);
// Sees every warning as printed (without its line end), for the listing of the final pass.
using WarningListener = void (*)(Context& cx, const char* printed);
void diag_set_listener(Context& cx, WarningListener listener);

// The statement a diagnostic belongs to: its line (0: none), and the count of tokens the parser
// had shifted on it when the diagnostic came (Context::Reader::shifted; 0: the diagnostic's text
// or the scanner's report tells the place instead).
struct DiagPlace {
    int32_t line = 0;
    int32_t token = 0;
    int32_t more_lines = 0;  // the lines the statement takes after its first (a bare EQU's text)
};
// Where the diagnostic of the code running now belongs: the line the parser reads (the line whose
// end it read, while that line's actions still run) and its token count.
DiagPlace diag_place_here(Context& cx);

// A diagnostic as data: what the library hands out (include/quarl.h, quarl_diagnostic), and
// what the gnu form's line and column come from.
enum DiagSeverity : uint8_t { SEVERITY_ERROR = 1, SEVERITY_WARNING = 2, SEVERITY_NOTE = 3 };
constexpr int MESSAGE_SYNTAX = -1;  // the id of a record of the syntax error
struct DiagRecord {
    DiagSeverity severity = SEVERITY_WARNING;
    int id = MESSAGE_SYNTAX;  // a MessageId, or MESSAGE_SYNTAX; -2: any other error or note
    std::string message;      // without file and line
    const char* text = nullptr;  // the name or character a warning quotes (valid while it is located)
    int32_t printed_line = 0;
    DiagPlace place;
    int32_t first_line = 0, last_line = 0;
    int32_t column_start = -1, column_end = -1;
    bool suppressed = false;
};
// Finds the columns of a record (the driver's, which reads the statement's line again) and, for
// the syntax error, the hint that follows it (empty: none).
using DiagLocator = void (*)(Context& cx, DiagRecord& record, std::string& hint);

// What one run's diagnostics keep: the count, the style, the names.
struct DiagState {
    int32_t warning_count = 0;
    // The line of the last warning counted (0: none, or one without a line), so that the passes
    // that see a line again do not count its warning again.
    int32_t last_warning_line = 0;
    const char* source_name = nullptr;
    DiagStyle style = DIAG_QUARL;
    WarningListener listener = nullptr;
    // The files named for the kinds of write, in the options form.
    struct NamedOutput {
        const char* detail;
        const char* file;
    };
    NamedOutput named_outputs[3] = {};
    // The diagnostics as data, kept for the library (keep_records) and for the gnu form's lines.
    bool keep_records = false;
    std::vector<DiagRecord> records;
    DiagLocator locator = nullptr;
};

// The library keeps every diagnostic of the run as a record.
void diag_keep_records(Context& cx);
// The driver's locator of places (null: none; the gnu form then names the lines alone).
void diag_set_locator(Context& cx, DiagLocator locator);

// text may be null; line 0 means "no line". `line` is the line the command line prints (the
// scanner's, which may have read past the statement's end); `place` the statement's own.
void warn(Context& cx, MessageId id, const char* text, int32_t line);
void warn_at(Context& cx, MessageId id, const char* text, int32_t line, DiagPlace place);
void warn_first_pass(Context& cx, MessageId id, const char* text);
// A warning without a line about the file `text` names, with the system's reason: "unable to
// open output file 'x': ..." (under -X gnu the line starts with that file's name).
void warn_reason(Context& cx, MessageId id, const char* text, const char* reason);
// The options form names the file behind each kind of write ("output file write", "listing
// write", "map write"): a failed write then names that file and the system's reason.
void diag_name_output(Context& cx, const char* detail, const char* file);
// These three end the run: they print their message and throw RunEnd (core/exit_status.h).
[[noreturn]] void fatal(Context& cx, MessageId id, const char* detail);
[[noreturn]] void syntax_error(Context& cx);
// A failure of the buffer layer (status 1): what failed, the file, the line being read (-1: none)
// and the reason (null: none).
[[noreturn]] void fatal_input(Context& cx, const char* what, const char* file, int32_t line, const char* reason);
// Errors of the options form about files, before or after the passes.
void error_named_twice(Context& cx, const char* name);
void error_not_written(Context& cx, const char* name);  // -Werror and a warning: the image is not written
// A note the driver prints itself (a label still moving), kept as a record of the library's data
// on `line` (0: none).
void diag_keep_note(Context& cx, int32_t line, const std::string& message);
// The listing's rows have no text, because the source could not be read again.
void note_no_listing_text(Context& cx, const char* source, const char* reason);
