// One assembly. Everything a run changes is reached from here: the counters of the pass, the
// streams that stand for standard output and error, and the state of each module, which the
// module declares and the driver creates for the run. Two runs never share a Context, so they
// may go on one after the other or at the same time on different threads.
#pragma once
#include <cstdint>
#include <cstdio>

struct DiagState;
struct OutputState;
struct ListingState;
struct LabelState;
struct MacroState;
struct EmitState;
struct BufferState;
struct ScanState;
class Notes;
struct DriverState;
struct RunRecords;

struct Context {
    int32_t pass_number = 0;  // passes started so far: 1 during the first pass
    int32_t line_number = 0;  // the line the scanner is reading, from 1
    // Line ends of this pass that the scanner echoed instead of counting (a bare EQU takes the
    // next line as its text): a line's number in the source is line_number plus these.
    int32_t echoed_line_ends = 0;
    // Those echoed before the statement being read started: its first line in the source is its
    // line count plus these, its last plus echoed_line_ends.
    int32_t statement_echoes = 0;
    // What the command line prints on standard output and on standard error.
    FILE* out = stdout;
    FILE* err = stderr;

    // What the parser's token reader keeps between two of its calls (parse/grammar.y).
    struct Reader {
        // The line whose end the parser read last, while the actions of that line may still run
        // (0: none). The line is done when the parser asks for the token after its end.
        int32_t line_read = 0;
        // A pass that walks the notes of an earlier one from this line on parses only the lines
        // before it: the input ends there for the parser (0: it ends with the text).
        int32_t notes_line = 0;
        // The parse takes over from a walk of notes at a line's start: the first token it reads is
        // the line end the walk read last.
        bool resumed = false;
        // Tokens the parser has shifted since its line started (a walk of notes counts the same):
        // a diagnostic of an action belongs to the operand that holds the last of them.
        int32_t shifted = 0;
    };
    Reader reader;

    // The role of the bytes about to be put out and the forms the line's encoder chose
    // (core/byte_roles.h): stored by the encoders in every pass, read only while `records` is set.
    uint8_t byte_role = 0;
    uint16_t encoding_form = 0;
    // The line records and symbol uses of the final pass, when the library asked for them
    // (output/line_records.h); null in every other pass and run.
    RunRecords* records = nullptr;

    DiagState* diag = nullptr;        // diag/diag.h
    OutputState* output = nullptr;    // output/pass_output.h
    ListingState* listing = nullptr;  // output/listing.h
    LabelState* labels = nullptr;     // symbols/labels.h
    MacroState* macros = nullptr;     // symbols/macros.h
    EmitState* emit = nullptr;        // encode/emit.h
    BufferState* buffers = nullptr;   // scan/buffers.h
    ScanState* scan = nullptr;        // scan/scanner.h
    Notes* notes = nullptr;           // parse/notes.h
    DriverState* driver = nullptr;    // driver/driver.h
};
