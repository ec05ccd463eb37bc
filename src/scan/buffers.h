// The scanner's input buffers: refills from the source file (read as text) and from the
// texts of expanded macros, and the stack of suspended buffers that macro expansion builds.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/context.h"
#include "platform/platform.h"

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

// One run's input buffers and macro stack. The buffers belong to it: whatever is still held when
// the run ends (a pass that ended by .END inside a macro's text leaves frames) is freed with it.
struct BufferState {
    FILE* scan_input = nullptr;
    ScanBuffer* current_buffer = nullptr;
    char* scan_position = nullptr;  // working copy of the current buffer's position
    int32_t scan_count = 0;         // working copy of the current buffer's count
    int32_t macro_depth = 0;

    ScanBuffer* main_buffer = nullptr;
    MacroFrame* macro_stack = nullptr;
    int32_t macro_capacity = 0;
    bool source_at_end_marker = false;  // a 0x1A byte was read: nothing after it counts
    const char* source_name = "";
    // Buffers of finished macro texts, kept for the next expansion: most texts are a few
    // characters, and a fresh buffer for each use would cost more than scanning the text.
    ScanBuffer** spare_buffers = nullptr;
    size_t spare_count = 0;
    size_t spare_capacity = 0;
    // The copy of a source that could not be rewound, and what the source was.
    char* source_copy = nullptr;
    size_t source_copy_size = 0;
    FileIdentity source_stat;

    BufferState() = default;
    BufferState(const BufferState&) = delete;
    BufferState& operator=(const BufferState&) = delete;
    ~BufferState();
};

// The source file: CR bytes are dropped and a 0x1A byte ends the text. `st` receives what the
// file is (the output must never be the source). A source that is not a regular file or a
// folder (a pipe, a FIFO, a terminal) cannot be rewound for the next pass: it is read whole into
// memory here, and every pass and the listing read that copy; a read that fails is fatal.
FILE* source_open(Context& cx, const char* name, FileIdentity* st);
// Standard input, read whole into memory as a source that cannot be rewound is.
FILE* source_open_standard_input(Context& cx);
// A rewind that fails is fatal: a pass that read nothing would write a wrong image.
void source_rewind(Context& cx, FILE* f);
int source_close(Context& cx, FILE* f);
// A second handle on the text the scanner reads, with its own position, for the listing's rows;
// its open cannot block. Null when it cannot be had, with the reason in `why`.
FILE* source_open_again(Context& cx, FILE* source, const char* name, const char** why);

ScanBuffer* scan_buffer_create(Context& cx, FILE* file, int32_t size);
void scan_buffer_reset(ScanBuffer* b, FILE* file);
void scan_buffer_switch(Context& cx, ScanBuffer* b);
void scan_buffer_delete(Context& cx, ScanBuffer* b);
// Refills the current buffer; the unfinished token is the `length` characters before the end
// marker at scan_position. Afterwards the token starts at data + 1.
RefillOutcome scan_refill(Context& cx, int32_t length);
int scan_read_char(Context& cx);  // the next character, or EOF
// Consumes characters up to and including the next line end, as scan_read_char would one by
// one; false when the input ends first.
bool scan_skip_line(Context& cx);
// The file the main buffer reads when the scanner first starts, and its name for the buffer
// layer's messages.
void scanner_attach(Context& cx, FILE* file, const char* name);
void scanner_restart(Context& cx, FILE* file);
void scanner_ensure_started(Context& cx);
// Leaves the innermost macro text; false when there is none.
bool scan_pop_macro(Context& cx);
void macro_expand(Context& cx, Macro* m);
bool macro_on_stack(Context& cx, const char* name);
void scanner_release(Context& cx);
