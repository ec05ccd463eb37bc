// The scanner's input buffers: refills from the source file (read as text) and from the
// texts of expanded macros, and the stack of suspended buffers that macro expansion builds.
#pragma once
#include <cstdint>
#include <sys/stat.h>

#include <cstdio>

struct Macro;

constexpr int32_t SCAN_BUFFER_SIZE = 16384;
constexpr int32_t SCAN_READ_MAX = 8192;
// Bytes allocated beyond the end markers, so that the scanner may load a word at any position.
constexpr int32_t SCAN_READ_PAD = 16;

enum EofState { INPUT_OPEN, INPUT_ENDING, INPUT_ENDED };

struct ScanBuffer {
    FILE* file;
    char* data;      // size + 2 bytes: the character before, the text, two zero end markers
    char* position;  // where matching resumes while the buffer is suspended
    int32_t size;
    int32_t count;   // meaningful bytes before the first end marker, the character before included
    EofState eof_state;
    // A macro's buffer reads its text (what is left of it) instead of a file.
    const char* text;
    size_t text_left;
};

struct MacroFrame {
    Macro* macro;
    ScanBuffer* suspended;
};

enum RefillOutcome { REFILL_MORE, REFILL_LAST, REFILL_END };

extern FILE* scan_input;
extern ScanBuffer* current_buffer;
extern char* scan_position;  // working copy of the current buffer's position
extern int32_t scan_count;   // working copy of the current buffer's count
extern int32_t macro_depth;

// The source file: CR bytes are dropped and a 0x1A byte ends the text. `st` receives what the
// file is (the output must never be the source). A source that is not a regular file or a
// folder (a pipe, a FIFO, a terminal) cannot be rewound for the next pass: it is read whole into
// memory here, and every pass and the listing read that copy; a read that fails is fatal.
FILE* source_open(const char* name, struct stat* st);
// A rewind that fails is fatal: a pass that read nothing would write a wrong image.
void source_rewind(FILE* f);
int source_close(FILE* f);
// A second handle on the text the scanner reads, with its own position, for the listing's rows;
// its open cannot block. Null when it cannot be had, with the reason in `why`.
FILE* source_open_again(FILE* source, const char* name, const char** why);

ScanBuffer* scan_buffer_create(FILE* file, int32_t size);
void scan_buffer_reset(ScanBuffer* b, FILE* file);
void scan_buffer_switch(ScanBuffer* b);
void scan_buffer_delete(ScanBuffer* b);
// Refills the current buffer; the unfinished token is the `length` characters before the end
// marker at scan_position. Afterwards the token starts at data + 1.
RefillOutcome scan_refill(int32_t length);
int scan_read_char();  // the next character, or EOF
// Consumes characters up to and including the next line end, as scan_read_char would one by
// one; false when the input ends first.
bool scan_skip_line();
// The file the main buffer reads when the scanner first starts, and its name for the buffer
// layer's messages.
void scanner_attach(FILE* file, const char* name);
void scanner_restart(FILE* file);
void scanner_ensure_started();
// Leaves the innermost macro text; false when there is none.
bool scan_pop_macro();
void macro_expand(Macro* m);
bool macro_on_stack(const char* name);
void scanner_release();
