// Every warning, fatal error and syntax error goes through here. The warnings that only the
// final pass prints go through the pass output first (output/pass_output.h: warn_final_pass).
#pragma once
#include <cstdint>

enum MessageId : int {
#define MESSAGE(id, text) id,
#include "diag/messages.def"
#undef MESSAGE
};

extern const char* const message_table[];

extern int32_t warning_count;
extern int32_t last_warning_line;

// The source name that warnings with a line print; the driver owns the text.
void diag_set_source_name(const char* name);

// The two forms of diagnostics: quarl's own ("Warning: <text>, prog.asm line 12") and the one
// editors and build tools read ("prog.asm:12: warning: <text>").
enum DiagStyle : uint8_t { DIAG_QUARL, DIAG_GNU };
void diag_set_style(DiagStyle style);
DiagStyle diag_style();
// Sees every warning as printed (without its line end), for the listing of the final pass.
using WarningListener = void (*)(const char* printed);
void diag_set_listener(WarningListener listener);

// text may be null; line 0 means "no line".
void warn(MessageId id, const char* text, int32_t line);
void warn_first_pass(MessageId id, const char* text);
// A warning without a line that gives the system's reason: "unable to open output file 'x': ...".
void warn_reason(MessageId id, const char* text, const char* reason);
[[noreturn]] void fatal(MessageId id, const char* detail);
[[noreturn]] void syntax_error();

// Exit statuses of the process.
constexpr int EXIT_USAGE_OR_SYNTAX = -1;
constexpr int EXIT_FATAL = -2;
constexpr int EXIT_BUFFER_LAYER = 1;
