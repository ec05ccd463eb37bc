#include "scan/buffers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "core/names.h"
#include "diag/diag.h"
#include "platform/platform.h"
#include "symbols/macros.h"

namespace {

// One line: what failed, the source's name (with the line being read where the text is at
// fault), and the reason.
[[noreturn]] void buffer_layer_error(Context& cx, const char* what, bool with_line, const char* reason) {
    fatal_input(cx, what, cx.buffers->source_name, with_line ? cx.line_number : -1, reason);
}

// Drops CR bytes and stops at a 0x1A byte in the n characters at p; returns how many remain.
size_t text_filter(Context& cx, char* p, size_t n) {
    char* cr = static_cast<char*>(std::memchr(p, '\r', n));
    char* eof = static_cast<char*>(std::memchr(p, '\x1a', n));
    if (eof) {
        cx.buffers->source_at_end_marker = true;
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
    while (got < n && !cx.buffers->source_at_end_marker) {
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

// Reads a stream to its end into memory; the stream is closed unless it is standard input.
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
                if (f != stdin) std::fclose(f);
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
    if (f != stdin) std::fclose(f);
    BufferState& s = *cx.buffers;
    s.source_copy = data;
    s.source_copy_size = size;
    FILE* copy = platform_memory_reader(s.source_copy, s.source_copy_size);
    if (!copy) buffer_layer_error(cx, "scanner input failed", false, std::strerror(errno));
    return copy;
}

}  // namespace

FILE* source_open(Context& cx, const char* name, FileIdentity* st) {
    BufferState& s = *cx.buffers;
    s.source_at_end_marker = false;
    FILE* f = std::fopen(name, "rb");
    if (!f) return nullptr;
    if (!platform_stream_identity(f, s.source_stat)) s.source_stat = FileIdentity{};
    if (st) *st = s.source_stat;
    // A folder opens and fails at the first read, with the reason, as any unreadable file does.
    if (s.source_stat.kind == FileKind::Regular || s.source_stat.kind == FileKind::Folder) return f;
    return copy_to_memory(cx, f);
}

FILE* source_open_standard_input(Context& cx) {
    BufferState& s = *cx.buffers;
    s.source_at_end_marker = false;
    s.source_stat = FileIdentity{};
    return copy_to_memory(cx, stdin);
}

void source_rewind(Context& cx, FILE* f) {
    if (std::fseek(f, 0, SEEK_SET) != 0) buffer_layer_error(cx, "scanner input failed", false, std::strerror(errno));
    std::clearerr(f);
    cx.buffers->source_at_end_marker = false;
}

int source_close(Context& cx, FILE* f) {
    int status = std::fclose(f);
    BufferState& s = *cx.buffers;
    std::free(s.source_copy);
    s.source_copy = nullptr;
    s.source_copy_size = 0;
    return status;
}

FILE* source_open_again(Context& cx, FILE*, const char* name, const char** why) {
    const BufferState& s = *cx.buffers;
    if (s.source_copy || s.source_stat.kind != FileKind::Regular) {
        FILE* f = s.source_copy ? platform_memory_reader(s.source_copy, s.source_copy_size) : nullptr;
        if (!f) *why = std::strerror(errno ? errno : EINVAL);
        return f;
    }
    // The name may denote another file by now (renamed, replaced by a FIFO): only the same file
    // gives the same rows.
    return platform_open_same(name, s.source_stat, why);
}

ScanBuffer* scan_buffer_create(Context& cx, FILE* file, int32_t size) {
    ScanBuffer* b = static_cast<ScanBuffer*>(std::malloc(sizeof(ScanBuffer)));
    char* data = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 2 + SCAN_READ_PAD));
    if (!b || !data)
        buffer_layer_error(cx, "no dynamic memory to create a scanner buffer", false, std::strerror(ENOMEM));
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

namespace {

void buffer_switch(BufferState& s, ScanBuffer* b) {
    if (b == s.current_buffer) return;
    if (s.current_buffer) {
        s.current_buffer->position = s.scan_position;
        s.current_buffer->count = s.scan_count;
    }
    s.current_buffer = b;
    s.scan_count = b->count;
    s.scan_position = b->position;
    s.scan_input = b->file;
}

void buffer_delete(BufferState& s, ScanBuffer* b) {
    if (b == s.current_buffer) s.current_buffer = nullptr;
    std::free(b->data);
    std::free(b);
}

void macro_buffer_release(BufferState& s, ScanBuffer* b) {
    if (b == s.current_buffer) s.current_buffer = nullptr;
    if (s.spare_count == s.spare_capacity) {
        size_t cap = s.spare_capacity ? 2 * s.spare_capacity : 8;
        auto* grown = static_cast<ScanBuffer**>(std::realloc(s.spare_buffers, cap * sizeof(ScanBuffer*)));
        if (!grown) {
            buffer_delete(s, b);
            return;
        }
        s.spare_buffers = grown;
        s.spare_capacity = cap;
    }
    s.spare_buffers[s.spare_count++] = b;
}

// Frees every buffer and the macro stack. The macro table may have been released by now (a pass
// that ended by .END inside a macro's text leaves its frames on the stack), so the frames'
// macros are not touched.
void release_all(BufferState& s) {
    while (s.macro_depth > 0) {
        ScanBuffer* inner = s.current_buffer;
        s.macro_depth--;
        buffer_delete(s, inner);
        buffer_switch(s, s.macro_stack[s.macro_depth].suspended);
    }
    while (s.spare_count > 0) buffer_delete(s, s.spare_buffers[--s.spare_count]);
    std::free(s.spare_buffers);
    s.spare_buffers = nullptr;
    s.spare_capacity = 0;
    if (s.main_buffer) buffer_delete(s, s.main_buffer);
    s.main_buffer = nullptr;
    s.current_buffer = nullptr;
    std::free(s.macro_stack);
    s.macro_stack = nullptr;
    s.macro_capacity = 0;
}

}  // namespace

BufferState::~BufferState() {
    release_all(*this);
    std::free(source_copy);
}

void scan_buffer_switch(Context& cx, ScanBuffer* b) { buffer_switch(*cx.buffers, b); }

void scan_buffer_delete(Context& cx, ScanBuffer* b) { buffer_delete(*cx.buffers, b); }

RefillOutcome scan_refill(Context& cx, int32_t length) {
    BufferState& s = *cx.buffers;
    ScanBuffer* b = s.current_buffer;
    char* data = b->data;
    if (s.scan_position > data + s.scan_count + 1)
        buffer_layer_error(cx, "scanner missed the end of its buffer", true, nullptr);
    int32_t k = 1 + length;
    // The character before the token and the token itself move to the front.
    std::memmove(data, s.scan_position - length - 1, static_cast<size_t>(k));
    size_t got = 0;
    if (b->eof_state == INPUT_OPEN) {
        int32_t room = b->size - k - 1;
        if (room <= 0)
            buffer_layer_error(cx, "scanner input buffer overflow", true, "a token of 16382 characters or more");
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
    s.scan_count = k + static_cast<int32_t>(got);
    data[s.scan_count] = 0;
    data[s.scan_count + 1] = 0;
    s.scan_position = data + k;
    return outcome;
}

int scan_read_char(Context& cx) {
    BufferState& s = *cx.buffers;
    for (;;) {
        char c = *s.scan_position;
        if (c != 0 || s.scan_position < s.current_buffer->data + s.scan_count) {
            s.scan_position++;
            return static_cast<unsigned char>(c);
        }
        if (scan_refill(cx, 0) != REFILL_MORE) return EOF;
    }
}

bool scan_skip_line(Context& cx) {
    BufferState& s = *cx.buffers;
    for (;;) {
        char* end = s.current_buffer->data + s.scan_count;
        char* p = s.scan_position;
        if (p < end) {
            auto* nl = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (nl) {
                s.scan_position = nl + 1;
                return true;
            }
            s.scan_position = end;
        }
        if (scan_refill(cx, 0) != REFILL_MORE) return false;
    }
}

void scanner_attach(Context& cx, FILE* file, const char* name) {
    BufferState& s = *cx.buffers;
    s.scan_input = file;
    s.source_name = name ? name : "";
}

void scanner_ensure_started(Context& cx) {
    BufferState& s = *cx.buffers;
    if (!s.main_buffer) {
        s.main_buffer = scan_buffer_create(cx, s.scan_input, SCAN_BUFFER_SIZE);
        buffer_switch(s, s.main_buffer);
    }
}

bool scan_pop_macro(Context& cx) {
    BufferState& s = *cx.buffers;
    if (s.macro_depth == 0) return false;
    ScanBuffer* inner = s.current_buffer;
    s.macro_depth--;
    MacroFrame& f = s.macro_stack[s.macro_depth];
    f.macro->frames--;
    macro_buffer_release(s, inner);
    buffer_switch(s, f.suspended);
    return true;
}

void scanner_restart(Context& cx, FILE* file) {
    scanner_ensure_started(cx);
    while (scan_pop_macro(cx)) {
    }
    // The main buffer, not the current one: with no macro left they are the same in a run, but a
    // caller that switched to a buffer of its own and deleted it (the refill tests) leaves none.
    BufferState& s = *cx.buffers;
    scan_buffer_reset(s.main_buffer, file);
    s.current_buffer = nullptr;
    buffer_switch(s, s.main_buffer);
}

bool macro_on_stack(Context& cx, const char* name) {
    const BufferState& s = *cx.buffers;
    for (int32_t i = 0; i < s.macro_depth; i++)
        if (name_compare(s.macro_stack[i].macro->name, name) == 0) return true;
    return false;
}

void macro_expand(Context& cx, Macro* m) {
    // Macro names are unique, so the macro's own frame count answers what a walk of the stack
    // would. A recursive use pushes a frame too (on an empty text), so it is a count, not a flag.
    bool recursive = m->frames > 0;
    BufferState& s = *cx.buffers;
    if (s.macro_depth == s.macro_capacity) {
        auto* grown = static_cast<MacroFrame*>(
            std::realloc(s.macro_stack, sizeof(MacroFrame) * static_cast<size_t>(s.macro_depth + 1)));
        if (!grown) fatal(cx, MSG_ALLOC_FAILURE, "macro stack");
        s.macro_stack = grown;
        s.macro_capacity = s.macro_depth + 1;
    }
    s.macro_stack[s.macro_depth++] = MacroFrame{m, s.current_buffer};
    m->frames++;
    if (recursive) warn_first_pass(cx, MSG_RECURSIVE_MACRO, m->name);
    // The text is read straight from the macro table: the scanner sees exactly the characters
    // it would read back from a copy, refill by refill.
    ScanBuffer* b;
    if (s.spare_count == 0) {
        b = scan_buffer_create(cx, nullptr, SCAN_BUFFER_SIZE);
    } else {
        b = s.spare_buffers[--s.spare_count];
        scan_buffer_reset(b, nullptr);
    }
    static const char empty_text[] = "";
    b->text = recursive ? empty_text : m->text;
    b->text_left = recursive ? 0 : m->text_length;
    buffer_switch(s, b);
}

// The driver's reset at the end of a run; the run's state frees the same when it goes.
void scanner_release(Context& cx) { release_all(*cx.buffers); }
