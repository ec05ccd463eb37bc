#include "output/pass_output.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "output/image_formats.h"
#include "output/listing.h"

namespace {

using Event = OutputState::Event;

// The final pass starts writing, by running or by playing a record.
void start_image(OutputState& s) {
    s.sink = s.format->make();
    s.sink->begin(s.image);
    s.image_at = 0;
}

void write_image(Context& cx, const uint8_t* p, size_t n) {
    OutputState& s = *cx.output;
    if (s.image_at + n > s.sink->end_limit()) {
        std::string detail = std::string("output file write: ") + s.format->name + " addresses end at 4 GiB";
        fatal(cx, MSG_IO_ERROR, detail.c_str());
    }
    // Without a file (a library call that asked for no image) the bytes are counted and dropped,
    // so an image of any size costs no memory; the format's limit still holds.
    if (s.image && !s.sink->bytes(s.image_at, p, n)) fatal(cx, MSG_IO_ERROR, "output file write");
    s.image_at += n;
}

// ---- The record of a preparatory pass ----

// A pass with more warnings than this, or more other notes (line ends, repeated items), is not
// worth keeping: the final pass runs instead, so memory stays bounded whatever the source holds.
constexpr size_t MAX_NOTED = 1 << 16;
constexpr size_t MAX_OTHER_NOTES = 1 << 20;
// Nor is a pass with more bytes than this. A repeated item longer than a few bytes in all is
// kept as the item and its count, so what is kept grows with the text (a few bytes per source
// character at most), not with the counts (DQ 2000000000 DUP (0) keeps 8 bytes, not 16 GB).
constexpr uint64_t MAX_KEPT = 256 << 20;
constexpr int64_t MAX_REPEAT_KEPT_AS_BYTES = 256;

constexpr size_t BLOCK = 1 << 16;

void give_up_record(OutputState& s) {
    s.record_failed = true;
    s.mode = OUTPUT_DISCARD;
}

// The block is empty afterwards whatever happened: a record whose write failed is given up,
// and nothing more is copied into the block.
void drain(OutputState& s) {
    size_t used = s.block_used;
    s.block_used = 0;
    if (used == 0 || s.record_failed) return;
    if (std::fwrite(s.block.data(), 1, used, s.bytes_file) != used) give_up_record(s);
}

void record_begin(OutputState& s) {
    if (!s.bytes_file_tried) {
        s.bytes_file_tried = true;
        s.bytes_file = std::tmpfile();
    }
    s.record_failed = !s.bytes_file;
    if (!s.record_failed && std::fseek(s.bytes_file, 0, SEEK_SET) != 0) s.record_failed = true;
    s.recorded = 0;
    if (s.block.empty()) s.block.resize(BLOCK);
    s.block_used = 0;
    s.events.clear();
    s.warning_texts.clear();
    s.noted_warnings = 0;
    s.echoes.clear();
    if (s.record_failed) s.mode = OUTPUT_DISCARD;
}

void record_bytes(OutputState& s, const uint8_t* bytes, size_t n) {
    s.recorded += n;
    if (s.recorded > MAX_KEPT) give_up_record(s);
    if (s.record_failed) return;
    if (s.block_used + n > BLOCK) {
        drain(s);
        if (s.record_failed) return;
        if (n > BLOCK) {
            if (std::fwrite(bytes, 1, n, s.bytes_file) != n) give_up_record(s);
            return;
        }
    }
    std::memcpy(s.block.data() + s.block_used, bytes, n);
    s.block_used += n;
}

bool note(OutputState& s, const Event& e) {
    if (e.kind != OutputState::EVENT_WARNING && s.events.size() - s.noted_warnings == MAX_OTHER_NOTES) {
        give_up_record(s);
        return false;
    }
    s.events.push_back(e);
    return true;
}

// listed: the bytes appear in the listing as they are (a repeated item is listed as its count).
void put(Context& cx, const uint8_t* bytes, size_t n, bool listed) {
    OutputState& s = *cx.output;
    if (s.mode == OUTPUT_WRITE) {
        write_image(cx, bytes, n);
        if (listed && s.output_listing_on) listing_bytes(cx, bytes, n);
    } else if (s.mode == OUTPUT_RECORD) {
        record_bytes(s, bytes, n);
    }
}

void set_listener(Context& cx) {
    const OutputState& s = *cx.output;
    diag_set_listener(cx, s.mode == OUTPUT_WRITE && s.output_listing_on ? listing_warning : nullptr);
}

constexpr size_t PATTERN_BLOCK = 1 << 16;

// Fills one block with whole copies of an item, then hands it out as often as needed.
void put_copies(Context& cx, int64_t copies, int n, const uint8_t* bytes) {
    OutputState& s = *cx.output;
    if (s.pattern.empty()) s.pattern.resize(PATTERN_BLOCK);
    uint8_t* pattern = s.pattern.data();
    int64_t per_block = static_cast<int64_t>(PATTERN_BLOCK) / n;
    int64_t in_block = copies < per_block ? copies : per_block;
    for (int64_t i = 0; i < in_block; i++) std::memcpy(pattern + i * n, bytes, static_cast<size_t>(n));
    for (int64_t left = copies; left > 0 && s.mode != OUTPUT_DISCARD; left -= in_block) {
        int64_t now = left < in_block ? left : in_block;
        put(cx, pattern, static_cast<size_t>(now * n), false);
    }
}

}  // namespace

OutputState::~OutputState() {
    if (bytes_file) std::fclose(bytes_file);
}

void output_allow_replay(Context& cx, bool allowed) { cx.output->replay_allowed = allowed; }
void output_forbid_replay(Context& cx) { cx.output->replay_allowed = false; }
void output_set_format(Context& cx, const ImageFormat* f) { cx.output->format = f ? f : image_format_default(); }

void output_begin_pass(Context& cx, OutputMode m, FILE* f) {
    OutputState& s = *cx.output;
    s.image = f;
    s.mode = m == OUTPUT_RECORD && !s.replay_allowed ? OUTPUT_DISCARD : m;
    cx.echoed_line_ends = 0;
    cx.statement_echoes = 0;
    if (s.mode == OUTPUT_RECORD) record_begin(s);
    if (s.mode != OUTPUT_RECORD) s.record_failed = true;  // nothing of this pass to play
    if (s.mode == OUTPUT_WRITE) start_image(s);
    set_listener(cx);
}

void output_set_tap(Context& cx, const OutputTap* t) { cx.output->tap = t; }
void output_set_listing(Context& cx, bool on) { cx.output->output_listing_on = on; }
void output_set_echo(Context& cx, bool on) { cx.output->echo_on = on; }

void output_listed_line_end(Context& cx, int32_t line, int32_t address) {
    OutputState& s = *cx.output;
    line += cx.echoed_line_ends;  // the listing's rows are the lines of the source
    if (s.mode == OUTPUT_WRITE) {
        listing_line_end(cx, line, address);
    } else if (s.mode == OUTPUT_RECORD) {
        Event e{};
        e.at = s.recorded;
        e.kind = OutputState::EVENT_LINE_END;
        e.line = line;
        e.address = address;
        note(s, e);
    }
}

void output_bytes(Context& cx, const uint8_t* bytes, size_t n) {
    if (const OutputTap* tap = cx.output->tap) tap->bytes(cx, bytes, n);
    put(cx, bytes, n, true);
}

void output_repeated(Context& cx, int64_t copies, int n, const uint8_t* bytes) {
    OutputState& s = *cx.output;
    if (s.tap && copies > 0) s.tap->repeated(cx, copies, n, bytes);
    if (copies <= 0 || s.mode == OUTPUT_DISCARD) return;
    if (s.mode == OUTPUT_WRITE) {
        // The listing shows the item and its count; the image gets every copy.
        if (s.output_listing_on) listing_repeat(cx, copies, n, bytes);
        put_copies(cx, copies, n, bytes);
        return;
    }
    // A record keeps a repeat as the item and its count when the listing must show it so, or
    // when its copies would take more than a few bytes; the play puts out the copies.
    if (s.output_listing_on || copies * n > MAX_REPEAT_KEPT_AS_BYTES) {
        Event e{};
        e.at = s.recorded;
        e.kind = OutputState::EVENT_REPEAT;
        e.size = static_cast<uint8_t>(n);
        e.copies = copies;
        std::memcpy(e.item, bytes, static_cast<size_t>(n));
        note(s, e);
        return;
    }
    put_copies(cx, copies, n, bytes);
}

namespace {
// The scanner's warnings belong to the line it reads; an action's to the statement it reduces.
DiagPlace final_pass_place(Context& cx, MessageId id) {
    bool read = id == MSG_ILLEGAL_INPUT || id == MSG_UNTERMINATED_STRING;
    return read ? DiagPlace{cx.line_number + cx.echoed_line_ends, 0} : diag_place_here(cx);
}
}  // namespace

void warn_final_pass(Context& cx, MessageId id, const char* text) {
    OutputState& s = *cx.output;
    if (s.tap) s.tap->warning(cx, id, text);
    if (s.mode == OUTPUT_WRITE) {
        warn_at(cx, id, text, cx.line_number, final_pass_place(cx, id));
    } else if (s.mode == OUTPUT_RECORD) {
        if (s.noted_warnings == MAX_NOTED) {
            give_up_record(s);
            return;
        }
        Event e{};
        e.at = s.recorded;
        e.kind = OutputState::EVENT_WARNING;
        e.id = id;
        e.text = -1;
        if (text) {
            e.text = static_cast<int32_t>(s.warning_texts.size());
            s.warning_texts.emplace_back(text);
        }
        e.line = cx.line_number;
        e.place = final_pass_place(cx, id);
        s.events.push_back(e);
        s.noted_warnings++;
    }
}

void output_echo(Context& cx, char c) {
    OutputState& s = *cx.output;
    if (s.tap) s.tap->echo(cx, c);
    if (c == '\n') cx.echoed_line_ends++;
    if (!s.echo_on) return;
    std::fputc(c, cx.out);
    if (s.mode == OUTPUT_RECORD) s.echoes.push_back(c);
}

bool output_recorded(Context& cx) {
    OutputState& s = *cx.output;
    if (!s.replay_allowed || s.record_failed || !s.bytes_file) return false;
    drain(s);
    if (s.record_failed) return false;
    return std::fflush(s.bytes_file) == 0 && std::fseek(s.bytes_file, 0, SEEK_SET) == 0;
}

void output_play(Context& cx) {
    OutputState& s = *cx.output;
    s.mode = OUTPUT_WRITE;
    start_image(s);
    set_listener(cx);
    uint64_t copied = 0;
    if (s.buf.empty()) s.buf.resize(BLOCK);
    uint8_t* buf = s.buf.data();
    auto copy_to = [&](uint64_t upto, bool listed) {
        while (copied < upto) {
            size_t want = upto - copied < BLOCK ? static_cast<size_t>(upto - copied) : BLOCK;
            size_t got = std::fread(buf, 1, want, s.bytes_file);
            if (got == 0) fatal(cx, MSG_IO_ERROR, "output file write");
            write_image(cx, buf, got);
            if (listed) listing_bytes(cx, buf, got);
            copied += got;
        }
    };
    for (const Event& e : s.events) {
        copy_to(e.at, s.output_listing_on);
        if (e.kind == OutputState::EVENT_WARNING) {
            warn_at(cx, e.id, e.text >= 0 ? s.warning_texts[static_cast<size_t>(e.text)].c_str() : nullptr, e.line,
                    e.place);
        } else if (e.kind == OutputState::EVENT_LINE_END) {
            listing_line_end(cx, e.line, e.address);
        } else {
            if (s.output_listing_on) listing_repeat(cx, e.copies, e.size, e.item);
            put_copies(cx, e.copies, e.size, e.item);
        }
    }
    copy_to(s.recorded, s.output_listing_on);
    if (!s.echoes.empty()) std::fwrite(s.echoes.data(), 1, s.echoes.size(), cx.out);
}

void output_finish(Context& cx) {
    OutputState& s = *cx.output;
    if (s.sink && s.image && !s.sink->finish(s.image_at)) fatal(cx, MSG_IO_ERROR, "output file write");
    s.sink.reset();
}

void output_release(Context& cx) {
    OutputState& s = *cx.output;
    if (s.bytes_file) std::fclose(s.bytes_file);
    s.bytes_file = nullptr;
    s.bytes_file_tried = false;
    std::vector<Event>().swap(s.events);
    std::vector<std::string>().swap(s.warning_texts);
    s.noted_warnings = 0;
    std::string().swap(s.echoes);
    s.sink.reset();
    s.image = nullptr;
}
