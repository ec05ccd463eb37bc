#include "scan/buffers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "core/names.h"
#include "diag/diag.h"
#include "symbols/macros.h"

FILE* scan_input = nullptr;
ScanBuffer* current_buffer = nullptr;
char* scan_position = nullptr;
int32_t scan_count = 0;
int32_t macro_depth = 0;

namespace {

ScanBuffer* main_buffer = nullptr;
MacroFrame* macro_stack = nullptr;
int32_t macro_capacity = 0;
bool source_at_end_marker = false;  // a 0x1A byte was read: nothing after it counts

const char* source_name = "";

// One line: what failed, the source's name (with the line being read where the text is at
// fault), and the reason.
[[noreturn]] void buffer_layer_error(Context& cx, const char* what, bool with_line, const char* reason) {
    fatal_input(cx, what, source_name, with_line ? cx.line_number : -1, reason);
}

// Drops CR bytes and stops at a 0x1A byte in the n characters at p; returns how many remain.
size_t text_filter(Context& cx, char* p, size_t n) {
    char* cr = static_cast<char*>(std::memchr(p, '\r', n));
    char* eof = static_cast<char*>(std::memchr(p, '\x1a', n));
    if (eof) {
        source_at_end_marker = true;
        n = static_cast<size_t>(eof - p);
        if (cr && cr > eof) cr = nullptr;
    }
    if (!cr) return n;  // the usual case: a block without CR bytes passes untouched
    char* out = cr;
    for (char* in = cr; in < p + n; in++)
        if (*in != '\r') *out++ = *in;
    return static_cast<size_t>(out - p);
}

// Reads up to n characters of the source as text.
size_t source_read(Context& cx, FILE* f, char* dst, size_t n) {
    size_t got = 0;
    while (got < n && !source_at_end_marker) {
        size_t r = std::fread(dst + got, 1, n - got, f);
        if (r == 0) {
            if (std::ferror(f)) buffer_layer_error(cx, "scanner input failed", false, std::strerror(errno));
            break;
        }
        got += text_filter(cx, dst + got, r);
    }
    return got;
}

// A macro's buffer reads its own text, from where it left off: texts of nested uses never
// disturb it, however long it is.
size_t macro_text_read(ScanBuffer* b, char* dst, size_t n) {
    if (b->text_left < n) n = b->text_left;
    std::memcpy(dst, b->text, n);
    b->text += n;
    b->text_left -= n;
    return n;
}

// Buffers of finished macro texts are kept for the next expansion: most texts are a few
// characters, and a fresh buffer for each use would cost more than scanning the text.
// A plain array, like the macro stack: it is never destroyed before the process ends, so what it
// holds stays reachable at any exit.
ScanBuffer** spare_buffers = nullptr;
size_t spare_count = 0;
size_t spare_capacity = 0;

}  // namespace

namespace {

// The copy of a source that could not be rewound, and what the source was.
char* source_copy = nullptr;
size_t source_copy_size = 0;
struct stat source_stat;

// Reads a stream to its end into memory; the stream is closed.
FILE* copy_to_memory(Context& cx, FILE* f) {
    size_t capacity = 1 << 16;
    char* data = static_cast<char*>(std::malloc(capacity));
    size_t size = 0;
    for (;;) {
        if (!data) buffer_layer_error(cx, "no dynamic memory to create a scanner buffer", false, std::strerror(ENOMEM));
        size_t got = std::fread(data + size, 1, capacity - size, f);
        size += got;
        if (got == 0) {
            if (std::ferror(f)) {
                // The error ends the run: the text read so far and the stream go with it.
                int e = errno;
                std::free(data);
                std::fclose(f);
                buffer_layer_error(cx, "scanner input failed", false, std::strerror(e));
            }
            break;
        }
        if (size == capacity) {
            capacity *= 2;
            char* grown = static_cast<char*>(std::realloc(data, capacity));
            if (!grown) std::free(data);
            data = grown;
        }
    }
    std::fclose(f);
    source_copy = data;
    source_copy_size = size;
    FILE* copy = fmemopen(source_copy, source_copy_size, "rb");
    if (!copy) buffer_layer_error(cx, "scanner input failed", false, std::strerror(errno));
    return copy;
}

}  // namespace

FILE* source_open(Context& cx, const char* name, struct stat* st) {
    source_at_end_marker = false;
    FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    if (fstat(fileno(f), &source_stat) != 0) std::memset(&source_stat, 0, sizeof source_stat);
    if (st) *st = source_stat;
    // A folder opens and fails at the first read, with the reason, as any unreadable file does.
    if (S_ISREG(source_stat.st_mode) || S_ISDIR(source_stat.st_mode)) return f;
    return copy_to_memory(cx, f);
}

void source_rewind(Context& cx, FILE* f) {
    if (std::fseek(f, 0, SEEK_SET) != 0) buffer_layer_error(cx, "scanner input failed", false, std::strerror(errno));
    std::clearerr(f);
    source_at_end_marker = false;
}

int source_close(Context& cx, FILE* f) {
    int status = std::fclose(f);
    std::free(source_copy);
    source_copy = nullptr;
    source_copy_size = 0;
    return status;
}

FILE* source_open_again(Context& cx, FILE*, const char* name, const char** why) {
    if (source_copy || !S_ISREG(source_stat.st_mode)) {
        FILE* f = source_copy ? fmemopen(source_copy, source_copy_size, "rb") : nullptr;
        if (!f) *why = std::strerror(errno ? errno : EINVAL);
        return f;
    }
    // The name may denote another file by now (renamed, replaced by a FIFO): only the same file
    // gives the same rows, and a non-blocking open cannot wait for a writer.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    if (fstat(fd, &st) != 0 || st.st_dev != source_stat.st_dev || st.st_ino != source_stat.st_ino) {
        close(fd);
        *why = "the file was replaced";
        return nullptr;
    }
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        *why = std::strerror(errno);
        close(fd);
    }
    return f;
}

ScanBuffer* scan_buffer_create(Context& cx, FILE* file, int32_t size) {
    ScanBuffer* b = static_cast<ScanBuffer*>(std::malloc(sizeof(ScanBuffer)));
    char* data = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 2 + SCAN_READ_PAD));
    if (!b || !data) buffer_layer_error(cx, "no dynamic memory to create a scanner buffer", false, std::strerror(ENOMEM));
    b->data = data;
    b->size = size;
    b->text = nullptr;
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

void scan_buffer_switch(Context& cx, ScanBuffer* b) {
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

void scan_buffer_delete(Context& cx, ScanBuffer* b) {
    if (b == current_buffer) current_buffer = nullptr;
    std::free(b->data);
    std::free(b);
}

namespace {

void macro_buffer_release(Context& cx, ScanBuffer* b) {
    if (b == current_buffer) current_buffer = nullptr;
    if (spare_count == spare_capacity) {
        size_t cap = spare_capacity ? 2 * spare_capacity : 8;
        auto* grown = static_cast<ScanBuffer**>(std::realloc(spare_buffers, cap * sizeof(ScanBuffer*)));
        if (!grown) {
            scan_buffer_delete(cx, b);
            return;
        }
        spare_buffers = grown;
        spare_capacity = cap;
    }
    spare_buffers[spare_count++] = b;
}

}  // namespace

RefillOutcome scan_refill(Context& cx, int32_t length) {
    ScanBuffer* b = current_buffer;
    char* data = b->data;
    if (scan_position > data + scan_count + 1) buffer_layer_error(cx, "scanner missed the end of its buffer", true, nullptr);
    int32_t k = 1 + length;
    // The character before the token and the token itself move to the front.
    std::memmove(data, scan_position - length - 1, static_cast<size_t>(k));
    size_t got = 0;
    if (b->eof_state == INPUT_OPEN) {
        int32_t room = b->size - k - 1;
        if (room <= 0) buffer_layer_error(cx, "scanner input buffer overflow", true, "a token of 16382 characters or more");
        static_assert(SCAN_BUFFER_SIZE - 2 == 16382, "the message names the longest token");
        size_t want = static_cast<size_t>(room < SCAN_READ_MAX ? room : SCAN_READ_MAX);
        got = b->text ? macro_text_read(b, data + k, want) : source_read(cx, b->file, data + k, want);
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

int scan_read_char(Context& cx) {
    for (;;) {
        char c = *scan_position;
        if (c != 0 || scan_position < current_buffer->data + scan_count) {
            scan_position++;
            return static_cast<unsigned char>(c);
        }
        if (scan_refill(cx, 0) != REFILL_MORE) return EOF;
    }
}

bool scan_skip_line(Context& cx) {
    for (;;) {
        char* end = current_buffer->data + scan_count;
        if (scan_position < end) {
            auto* nl = static_cast<char*>(std::memchr(scan_position, '\n', static_cast<size_t>(end - scan_position)));
            if (nl) {
                scan_position = nl + 1;
                return true;
            }
            scan_position = end;
        }
        if (scan_refill(cx, 0) != REFILL_MORE) return false;
    }
}

void scanner_attach(Context& cx, FILE* file, const char* name) {
    scan_input = file;
    source_name = name ? name : "";
}

void scanner_ensure_started(Context& cx) {
    if (!main_buffer) {
        main_buffer = scan_buffer_create(cx, scan_input, SCAN_BUFFER_SIZE);
        scan_buffer_switch(cx, main_buffer);
    }
}

bool scan_pop_macro(Context& cx) {
    if (macro_depth == 0) return false;
    ScanBuffer* inner = current_buffer;
    macro_depth--;
    MacroFrame& f = macro_stack[macro_depth];
    f.macro->frames--;
    macro_buffer_release(cx, inner);
    scan_buffer_switch(cx, f.suspended);
    return true;
}

void scanner_restart(Context& cx, FILE* file) {
    scanner_ensure_started(cx);
    while (scan_pop_macro(cx)) {
    }
    // The main buffer, not the current one: with no macro left they are the same in a run, but a
    // caller that switched to a buffer of its own and deleted it (the refill tests) leaves none.
    scan_buffer_reset(main_buffer, file);
    current_buffer = nullptr;
    scan_buffer_switch(cx, main_buffer);
}

bool macro_on_stack(Context& cx, const char* name) {
    for (int32_t i = 0; i < macro_depth; i++)
        if (name_compare(macro_stack[i].macro->name, name) == 0) return true;
    return false;
}

void macro_expand(Context& cx, Macro* m) {
    // Macro names are unique, so the macro's own frame count answers what a walk of the stack
    // would. A recursive use pushes a frame too (on an empty text), so it is a count, not a flag.
    bool recursive = m->frames > 0;
    if (macro_depth == macro_capacity) {
        auto* grown = static_cast<MacroFrame*>(
            std::realloc(macro_stack, sizeof(MacroFrame) * static_cast<size_t>(macro_depth + 1)));
        if (!grown) fatal(cx, MSG_ALLOC_FAILURE, "macro stack");
        macro_stack = grown;
        macro_capacity = macro_depth + 1;
    }
    macro_stack[macro_depth++] = MacroFrame{m, current_buffer};
    m->frames++;
    if (recursive) warn_first_pass(cx, MSG_RECURSIVE_MACRO, m->name);
    // The text is read straight from the macro table: the scanner sees exactly the characters
    // it would read back from a copy, refill by refill.
    ScanBuffer* b;
    if (spare_count == 0) {
        b = scan_buffer_create(cx, nullptr, SCAN_BUFFER_SIZE);
    } else {
        b = spare_buffers[--spare_count];
        scan_buffer_reset(b, nullptr);
    }
    static const char empty_text[] = "";
    b->text = recursive ? empty_text : m->text;
    b->text_left = recursive ? 0 : m->text_length;
    scan_buffer_switch(cx, b);
}

void scanner_release(Context& cx) {
    // The macro table has been released by now (a pass that ended by .END inside a macro's text
    // leaves its frames on the stack), so the frames' macros are not touched.
    while (macro_depth > 0) {
        ScanBuffer* inner = current_buffer;
        macro_depth--;
        scan_buffer_delete(cx, inner);
        scan_buffer_switch(cx, macro_stack[macro_depth].suspended);
    }
    while (spare_count > 0) scan_buffer_delete(cx, spare_buffers[--spare_count]);
    std::free(spare_buffers);
    spare_buffers = nullptr;
    spare_capacity = 0;
    if (main_buffer) scan_buffer_delete(cx, main_buffer);
    main_buffer = nullptr;
    current_buffer = nullptr;
    std::free(macro_stack);
    macro_stack = nullptr;
    macro_capacity = 0;
}
