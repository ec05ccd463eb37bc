#include "scan/buffers.h"

#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "symbols/macros.h"
#include "symbols/names.h"

FILE* scan_input = nullptr;
ScanBuffer* current_buffer = nullptr;
char* scan_position = nullptr;
int32_t scan_count = 0;
int32_t macro_depth = 0;

namespace {

ScanBuffer* main_buffer = nullptr;
MacroFrame* macro_stack = nullptr;
int32_t macro_capacity = 0;
FILE* macro_temp_file = nullptr;
bool source_at_end_marker = false;  // a 0x1A byte was read: nothing after it counts

[[noreturn]] void buffer_layer_error(const char* text) {
    std::fputs(text, stderr);
    std::fputs("\n", stderr);
    std::exit(EXIT_BUFFER_LAYER);
}

// Reads up to n characters of the source as text.
size_t source_read(FILE* f, char* dst, size_t n) {
    size_t got = 0;
    while (got < n && !source_at_end_marker) {
        size_t r = std::fread(dst + got, 1, n - got, f);
        if (r == 0) {
            if (std::ferror(f)) buffer_layer_error("fatal error - scanner input failed");
            break;
        }
        char* in = dst + got;
        char* out = in;
        for (size_t i = 0; i < r; i++) {
            char c = in[i];
            if (c == '\x1a') {
                source_at_end_marker = true;
                break;
            }
            if (c != '\r') *out++ = c;
        }
        got = static_cast<size_t>(out - dst);
    }
    return got;
}

size_t macro_text_read(ScanBuffer* b, char* dst, size_t n) {
    if (b->text_left < static_cast<long>(n)) n = static_cast<size_t>(b->text_left);
    if (n == 0) return 0;
    if (std::fseek(b->file, b->text_position, SEEK_SET) != 0) buffer_layer_error("fatal error - scanner input failed");
    size_t r = std::fread(dst, 1, n, b->file);
    if (r != n) buffer_layer_error("fatal error - scanner input failed");
    b->text_position += static_cast<long>(r);
    b->text_left -= static_cast<long>(r);
    return r;
}

}  // namespace

FILE* source_open(const char* name) {
    source_at_end_marker = false;
    return std::fopen(name, "rb");
}

void source_rewind(FILE* f) {
    std::rewind(f);
    source_at_end_marker = false;
}

int source_close(FILE* f) { return std::fclose(f); }

ScanBuffer* scan_buffer_create(FILE* file, int32_t size) {
    ScanBuffer* b = static_cast<ScanBuffer*>(std::malloc(sizeof(ScanBuffer)));
    char* data = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 2));
    if (!b || !data) buffer_layer_error("fatal error - no dynamic memory to create a scanner buffer");
    b->data = data;
    b->size = size;
    b->macro_text = false;
    b->text_position = 0;
    b->text_left = 0;
    scan_buffer_reset(b, file);
    return b;
}

void scan_buffer_reset(ScanBuffer* b, FILE* file) {
    b->file = file;
    b->data[0] = '\n';
    b->data[1] = b->data[2] = 0;
    b->count = 1;
    b->position = b->data + 1;
    b->eof_state = INPUT_OPEN;
}

void scan_buffer_switch(ScanBuffer* b) {
    if (b == current_buffer) return;
    if (current_buffer) {
        current_buffer->position = scan_position;
        current_buffer->count = scan_count;
    }
    current_buffer = b;
    scan_count = b->count;
    scan_position = b->position;
    scan_input = b->file;
}

void scan_buffer_delete(ScanBuffer* b) {
    if (b == current_buffer) current_buffer = nullptr;
    std::free(b->data);
    std::free(b);
}

RefillOutcome scan_refill(int32_t length) {
    ScanBuffer* b = current_buffer;
    char* data = b->data;
    if (scan_position > data + scan_count + 1) buffer_layer_error("fatal error - scanner missed the end of its buffer");
    int32_t k = 1 + length;
    // The character before the token and the token itself move to the front.
    std::memmove(data, scan_position - length - 1, static_cast<size_t>(k));
    size_t got = 0;
    if (b->eof_state == INPUT_OPEN) {
        int32_t room = b->size - k - 1;
        if (room <= 0) buffer_layer_error("fatal error - scanner input buffer overflow");
        size_t want = static_cast<size_t>(room < SCAN_READ_MAX ? room : SCAN_READ_MAX);
        got = b->macro_text ? macro_text_read(b, data + k, want) : source_read(b->file, data + k, want);
    }
    RefillOutcome outcome = REFILL_MORE;
    if (got == 0) {
        if (k == 1) {
            b->eof_state = INPUT_ENDED;
            outcome = REFILL_END;
        } else {
            b->eof_state = INPUT_ENDING;
            outcome = REFILL_LAST;
        }
    }
    scan_count = k + static_cast<int32_t>(got);
    data[scan_count] = 0;
    data[scan_count + 1] = 0;
    scan_position = data + k;
    return outcome;
}

int scan_read_char() {
    for (;;) {
        char c = *scan_position;
        if (c != 0 || scan_position < current_buffer->data + scan_count) {
            scan_position++;
            return static_cast<unsigned char>(c);
        }
        if (scan_refill(0) != REFILL_MORE) return EOF;
    }
}

void scanner_ensure_started() {
    if (!main_buffer) {
        main_buffer = scan_buffer_create(scan_input, SCAN_BUFFER_SIZE);
        scan_buffer_switch(main_buffer);
    }
}

namespace {

// Leaves the innermost macro text. At the very end the macro table may already be released
// (a final pass that ended by .END inside a text), so the entries are then left alone.
bool pop_frame(bool unmark) {
    if (macro_depth == 0) return false;
    ScanBuffer* inner = current_buffer;
    macro_depth--;
    MacroFrame& f = macro_stack[macro_depth];
    if (!unmark) {
        scan_buffer_delete(inner);
        scan_buffer_switch(f.suspended);
        return true;
    }
    // A recursive use pushes a second frame for a macro whose own frame is still open below it;
    // leaving that inner frame must not end the macro's time on the stack, or its next use in
    // the same text would expand for real, again and again.
    bool still_open = false;
    for (int32_t i = 0; i < macro_depth; i++)
        if (macro_stack[i].macro == f.macro) still_open = true;
    f.macro->on_stack = still_open;
    scan_buffer_delete(inner);
    scan_buffer_switch(f.suspended);
    return true;
}

}  // namespace

bool scan_pop_macro() { return pop_frame(true); }

void scanner_restart(FILE* file) {
    scanner_ensure_started();
    while (scan_pop_macro()) {
    }
    scan_buffer_reset(current_buffer, file);
    current_buffer = nullptr;
    scan_buffer_switch(main_buffer);
}

bool macro_on_stack(const char* name) {
    for (int32_t i = 0; i < macro_depth; i++)
        if (name_compare(macro_stack[i].macro->name, name) == 0) return true;
    return false;
}

void macro_expand(Macro* m) {
    // Macro names are unique, so the frame flag answers what a walk of the stack would.
    bool recursive = m->on_stack;
    if (macro_depth == macro_capacity) {
        auto* grown = static_cast<MacroFrame*>(
            std::realloc(macro_stack, sizeof(MacroFrame) * static_cast<size_t>(macro_depth + 1)));
        if (!grown) fatal(MSG_ALLOC_FAILURE, "macro stack");
        macro_stack = grown;
        macro_capacity = macro_depth + 1;
    }
    macro_stack[macro_depth++] = MacroFrame{m, current_buffer};
    m->on_stack = true;
    if (!macro_temp_file) {
        macro_temp_file = std::tmpfile();
        if (!macro_temp_file) fatal(MSG_IO_ERROR, "temporary file open");
    }
    scan_input = macro_temp_file;
    if (std::fseek(macro_temp_file, 0, SEEK_END) != 0) fatal(MSG_IO_ERROR, "temporary file seek");
    long at = std::ftell(macro_temp_file);
    if (at < 0) fatal(MSG_IO_ERROR, "temporary file tell");
    size_t written = 0;
    if (recursive) {
        warn_first_pass(MSG_RECURSIVE_MACRO, m->name);
    } else if (m->text_length > 0) {
        written = std::fwrite(m->text, 1, m->text_length, macro_temp_file);
        if (written != m->text_length) fatal(MSG_IO_ERROR, "temporary file write");
    }
    if (std::fseek(macro_temp_file, at, SEEK_SET) != 0) fatal(MSG_IO_ERROR, "temporary file seek");
    ScanBuffer* b = scan_buffer_create(macro_temp_file, SCAN_BUFFER_SIZE);
    b->macro_text = true;
    b->text_position = at;
    b->text_left = static_cast<long>(written);
    scan_buffer_switch(b);
}

int macro_temp_close() {
    if (!macro_temp_file) return 0;
    int r = std::fclose(macro_temp_file);
    macro_temp_file = nullptr;
    return r;
}

void scanner_release() {
    while (pop_frame(false)) {
    }
    if (main_buffer) scan_buffer_delete(main_buffer);
    main_buffer = nullptr;
    current_buffer = nullptr;
    std::free(macro_stack);
    macro_stack = nullptr;
    macro_capacity = 0;
}
