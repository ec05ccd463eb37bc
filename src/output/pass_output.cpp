#include "output/pass_output.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "output/image_formats.h"
#include "output/listing.h"

namespace {

OutputMode mode = OUTPUT_DISCARD;
FILE* image = nullptr;
const ImageFormat* format = nullptr;  // null: the default
std::unique_ptr<ImageSink> sink;      // the final pass's, from its start to output_finish
uint64_t image_at = 0;                // bytes handed to the sink
bool replay_allowed = true;
bool echo_on = true;
const OutputTap* tap = nullptr;
// Line ends of this pass that the scanner echoed instead of counting (a bare EQU takes the next
// line as its text); the listing's rows are the lines of the source.
int32_t echoed_line_ends = 0;

// The final pass starts writing, by running or by playing a record.
void start_image(Context& cx) {
    sink = (format ? format : image_format_default())->make();
    sink->begin(image);
    image_at = 0;
}

void write_image(Context& cx, const uint8_t* p, size_t n) {
    if (image_at + n > sink->end_limit()) {
        const char* name = (format ? format : image_format_default())->name;
        std::string detail = std::string("output file write: ") + name + " addresses end at 4 GiB";
        fatal(cx, MSG_IO_ERROR, detail.c_str());
    }
    if (!sink->bytes(image_at, p, n)) fatal(cx, MSG_IO_ERROR, "output file write");
    image_at += n;
}

// ---- The record of a preparatory pass ----

// What a recorded pass put out besides its bytes, in order. Line ends are noted only for a
// listing; repeated items for a listing, or when their copies take more than a few bytes.
enum EventKind : uint8_t { EVENT_WARNING, EVENT_LINE_END, EVENT_REPEAT };
struct Event {
    uint64_t at;  // bytes put out before it
    EventKind kind;
    uint8_t size;       // EVENT_REPEAT: bytes of the item
    bool has_text;      // EVENT_WARNING: the only final-pass warning with a text names one character
    char text;
    MessageId id;
    int32_t line;       // EVENT_WARNING, EVENT_LINE_END
    int32_t address;    // EVENT_LINE_END
    int64_t copies;     // EVENT_REPEAT
    uint8_t item[8];
};

// A pass with more warnings than this, or more other notes (line ends, repeated items), is not
// worth keeping: the final pass runs instead, so memory stays bounded whatever the source holds.
constexpr size_t MAX_NOTED = 1 << 16;
constexpr size_t MAX_OTHER_NOTES = 1 << 20;
// Nor is a pass with more bytes than this. A repeated item longer than a few bytes in all is
// kept as the item and its count, so what is kept grows with the text (a few bytes per source
// character at most), not with the counts (DQ 2000000000 DUP (0) keeps 8 bytes, not 16 GB).
constexpr uint64_t MAX_KEPT = 256 << 20;
constexpr int64_t MAX_REPEAT_KEPT_AS_BYTES = 256;

FILE* bytes_file = nullptr;  // anonymous, removed when closed
bool bytes_file_tried = false;
bool record_failed = false;
uint64_t recorded = 0;
std::vector<Event> events;
size_t noted_warnings = 0;
std::string echoes;

constexpr size_t BLOCK = 1 << 16;
uint8_t block[BLOCK];
size_t block_used = 0;

void give_up_record(Context& cx) {
    record_failed = true;
    mode = OUTPUT_DISCARD;
}

// The block is empty afterwards whatever happened: a record whose write failed is given up,
// and nothing more is copied into the block.
void drain(Context& cx) {
    size_t used = block_used;
    block_used = 0;
    if (used == 0 || record_failed) return;
    if (std::fwrite(block, 1, used, bytes_file) != used) give_up_record(cx);
}

void record_begin(Context& cx) {
    if (!bytes_file_tried) {
        bytes_file_tried = true;
        bytes_file = std::tmpfile();
    }
    record_failed = !bytes_file;
    if (!record_failed && std::fseek(bytes_file, 0, SEEK_SET) != 0) record_failed = true;
    recorded = 0;
    block_used = 0;
    events.clear();
    noted_warnings = 0;
    echoes.clear();
    if (record_failed) mode = OUTPUT_DISCARD;
}

void record_bytes(Context& cx, const uint8_t* bytes, size_t n) {
    recorded += n;
    if (recorded > MAX_KEPT) give_up_record(cx);
    if (record_failed) return;
    if (block_used + n > BLOCK) {
        drain(cx);
        if (record_failed) return;
        if (n > BLOCK) {
            if (std::fwrite(bytes, 1, n, bytes_file) != n) give_up_record(cx);
            return;
        }
    }
    std::memcpy(block + block_used, bytes, n);
    block_used += n;
}

bool note(Context& cx, const Event& e) {
    if (e.kind != EVENT_WARNING && events.size() - noted_warnings == MAX_OTHER_NOTES) {
        give_up_record(cx);
        return false;
    }
    events.push_back(e);
    return true;
}

// listed: the bytes appear in the listing as they are (a repeated item is listed as its count).
void put(Context& cx, const uint8_t* bytes, size_t n, bool listed) {
    if (mode == OUTPUT_WRITE) {
        write_image(cx, bytes, n);
        if (listed && output_listing_on) listing_bytes(cx, bytes, n);
    } else if (mode == OUTPUT_RECORD) {
        record_bytes(cx, bytes, n);
    }
}

void set_listener(Context& cx) { diag_set_listener(cx, mode == OUTPUT_WRITE && output_listing_on ? listing_warning : nullptr); }

constexpr size_t PATTERN_BLOCK = 1 << 16;

}  // namespace

bool output_listing_on = false;

void output_allow_replay(bool allowed) { replay_allowed = allowed; }
void output_set_format(Context& cx, const ImageFormat* f) { format = f; }

void output_begin_pass(Context& cx, OutputMode m, FILE* f) {
    image = f;
    mode = m == OUTPUT_RECORD && !replay_allowed ? OUTPUT_DISCARD : m;
    echoed_line_ends = 0;
    if (mode == OUTPUT_RECORD) record_begin(cx);
    if (mode != OUTPUT_RECORD) record_failed = true;  // nothing of this pass to play
    if (mode == OUTPUT_WRITE) start_image(cx);
    set_listener(cx);
}

void output_set_tap(Context& cx, const OutputTap* t) { tap = t; }
void output_set_listing(Context& cx, bool on) { output_listing_on = on; }
void output_set_echo(Context& cx, bool on) { echo_on = on; }

void output_listed_line_end(Context& cx, int32_t line, int32_t address) {
    line += echoed_line_ends;
    if (mode == OUTPUT_WRITE) {
        listing_line_end(cx, line, address);
    } else if (mode == OUTPUT_RECORD) {
        Event e{};
        e.at = recorded;
        e.kind = EVENT_LINE_END;
        e.line = line;
        e.address = address;
        note(cx, e);
    }
}

void output_bytes(Context& cx, const uint8_t* bytes, size_t n) {
    if (tap) tap->bytes(cx, bytes, n);
    put(cx, bytes, n, true);
}

// Fills one block with whole copies of an item, then hands it out as often as needed.
static void put_copies(Context& cx, int64_t copies, int n, const uint8_t* bytes) {
    static uint8_t pattern[PATTERN_BLOCK];
    int64_t per_block = static_cast<int64_t>(PATTERN_BLOCK) / n;
    int64_t in_block = copies < per_block ? copies : per_block;
    for (int64_t i = 0; i < in_block; i++) std::memcpy(pattern + i * n, bytes, static_cast<size_t>(n));
    for (int64_t left = copies; left > 0 && mode != OUTPUT_DISCARD; left -= in_block) {
        int64_t now = left < in_block ? left : in_block;
        put(cx, pattern, static_cast<size_t>(now * n), false);
    }
}

void output_repeated(Context& cx, int64_t copies, int n, const uint8_t* bytes) {
    if (tap && copies > 0) tap->repeated(cx, copies, n, bytes);
    if (copies <= 0 || mode == OUTPUT_DISCARD) return;
    if (mode == OUTPUT_WRITE) {
        // The listing shows the item and its count; the image gets every copy.
        if (output_listing_on) listing_repeat(cx, copies, n, bytes);
        put_copies(cx, copies, n, bytes);
        return;
    }
    // A record keeps a repeat as the item and its count when the listing must show it so, or
    // when its copies would take more than a few bytes; the play puts out the copies.
    if (output_listing_on || copies * n > MAX_REPEAT_KEPT_AS_BYTES) {
        Event e{};
        e.at = recorded;
        e.kind = EVENT_REPEAT;
        e.size = static_cast<uint8_t>(n);
        e.copies = copies;
        std::memcpy(e.item, bytes, static_cast<size_t>(n));
        note(cx, e);
        return;
    }
    put_copies(cx, copies, n, bytes);
}

void warn_final_pass(Context& cx, MessageId id, const char* text) {
    if (tap) tap->warning(cx, id, text);
    if (mode == OUTPUT_WRITE) {
        warn(cx, id, text, cx.line_number);
    } else if (mode == OUTPUT_RECORD) {
        if (noted_warnings == MAX_NOTED) {
            give_up_record(cx);
            return;
        }
        Event e{};
        e.at = recorded;
        e.kind = EVENT_WARNING;
        e.id = id;
        e.has_text = text != nullptr;
        e.text = text ? text[0] : '\0';
        e.line = cx.line_number;
        events.push_back(e);
        noted_warnings++;
    }
}

void output_echo(Context& cx, char c) {
    if (tap) tap->echo(cx, c);
    if (c == '\n') echoed_line_ends++;
    if (!echo_on) return;
    std::putchar(c);
    if (mode == OUTPUT_RECORD) echoes.push_back(c);
}

bool output_recorded(Context& cx) {
    if (!replay_allowed || record_failed || !bytes_file) return false;
    drain(cx);
    if (record_failed) return false;
    return std::fflush(bytes_file) == 0 && std::fseek(bytes_file, 0, SEEK_SET) == 0;
}

void output_play(Context& cx) {
    mode = OUTPUT_WRITE;
    start_image(cx);
    set_listener(cx);
    uint64_t copied = 0;
    static uint8_t buf[BLOCK];
    auto copy_to = [&](uint64_t upto, bool listed) {
        while (copied < upto) {
            size_t want = upto - copied < BLOCK ? static_cast<size_t>(upto - copied) : BLOCK;
            size_t got = std::fread(buf, 1, want, bytes_file);
            if (got == 0) fatal(cx, MSG_IO_ERROR, "output file write");
            write_image(cx, buf, got);
            if (listed) listing_bytes(cx, buf, got);
            copied += got;
        }
    };
    for (const Event& e : events) {
        copy_to(e.at, output_listing_on);
        if (e.kind == EVENT_WARNING) {
            char text[2] = {e.text, 0};
            warn(cx, e.id, e.has_text ? text : nullptr, e.line);
        } else if (e.kind == EVENT_LINE_END) {
            listing_line_end(cx, e.line, e.address);
        } else {
            if (output_listing_on) listing_repeat(cx, e.copies, e.size, e.item);
            put_copies(cx, e.copies, e.size, e.item);
        }
    }
    copy_to(recorded, output_listing_on);
    if (!echoes.empty()) std::fwrite(echoes.data(), 1, echoes.size(), stdout);
}

void output_finish(Context& cx) {
    if (sink && !sink->finish(image_at)) fatal(cx, MSG_IO_ERROR, "output file write");
    sink.reset();
}

void output_release(Context& cx) {
    if (bytes_file) std::fclose(bytes_file);
    bytes_file = nullptr;
    bytes_file_tried = false;
    std::vector<Event>().swap(events);
    noted_warnings = 0;
    std::string().swap(echoes);
    sink.reset();
    image = nullptr;
}
