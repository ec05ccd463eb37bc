// What a pass puts out goes through here: the bytes of the image, the warnings that only the
// final pass prints, and the characters that EQU-text mode echoes. The driver sets the mode of
// every pass; the modules that emit never ask which pass it is.
//
// A preparatory pass whose labels all kept their values would be followed by a final pass that
// reads the same text with the same values and does exactly the same. So a preparatory pass may
// be recorded, and the record played as the final pass instead of running it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "diag/diag.h"
#include "output/image_formats.h"
#include "output/image_sink.h"

struct ImageFormat;
struct OutputTap;

enum OutputMode : uint8_t {
    OUTPUT_DISCARD,  // a preparatory pass: count, put out nothing
    OUTPUT_RECORD,   // a preparatory pass that keeps what the final pass would put out
    OUTPUT_WRITE,    // the final pass: write the image, print the final-pass warnings
};

// What one run's pass output keeps: the mode, the sink, the record of a pass.
struct OutputState {
    OutputState() = default;
    OutputState(const OutputState&) = delete;
    OutputState& operator=(const OutputState&) = delete;
    ~OutputState();  // closes the record's file

    OutputMode mode = OUTPUT_DISCARD;
    // Off, no pass is recorded and every final pass runs: the reference build of the differential
    // check, and the library, which keeps no record in a temporary file.
    bool replay_allowed = true;
    FILE* image = nullptr;
    const ImageFormat* format = image_format_default();
    std::unique_ptr<ImageSink> sink;      // the final pass's, from its start to output_finish
    uint64_t image_at = 0;                // bytes handed to the sink
    bool echo_on = true;
    const OutputTap* tap = nullptr;
    bool output_listing_on = false;  // the final pass is listed

    // ---- The record of a preparatory pass ----

    // What a recorded pass put out besides its bytes, in order. Line ends are noted only for a
    // listing; repeated items for a listing, or when their copies take more than a few bytes.
    enum EventKind : uint8_t { EVENT_WARNING, EVENT_LINE_END, EVENT_REPEAT };
    struct Event {
        uint64_t at;  // bytes put out before it
        EventKind kind;
        uint8_t size;   // EVENT_REPEAT: bytes of the item
        int32_t text;   // EVENT_WARNING: its text in warning_texts, or -1 for none
        MessageId id;
        int32_t line;     // EVENT_WARNING, EVENT_LINE_END
        DiagPlace place;  // EVENT_WARNING: the statement's
        int32_t address;  // EVENT_LINE_END
        int64_t copies;   // EVENT_REPEAT
        uint8_t item[8];
    };
    FILE* bytes_file = nullptr;  // anonymous, removed when closed
    bool bytes_file_tried = false;
    bool record_failed = false;
    uint64_t recorded = 0;
    std::vector<Event> events;
    std::vector<std::string> warning_texts;  // the texts of the noted warnings, whole
    size_t noted_warnings = 0;
    std::string echoes;
    // The recorded bytes gather here and go to bytes_file a block at a time.
    std::vector<uint8_t> block;
    size_t block_used = 0;
    // Whole copies of a repeated item, handed out a block at a time; and the block that a
    // played record is read into. Both are sized when first used.
    std::vector<uint8_t> pattern;
    std::vector<uint8_t> buf;
};

// Whether preparatory passes may be recorded at all; off, every final pass runs (the reference
// build of the differential check never plays a record).
void output_allow_replay(Context& cx, bool allowed);
// The library's run: no record, so no temporary file.
void output_forbid_replay(Context& cx);

// The format of the image (output/image_formats.h); null, or never set, is the flat image.
void output_set_format(Context& cx, const ImageFormat* format);

// image: the file the final pass writes, through a sink of the format; a final pass starts one
// (OUTPUT_WRITE, or output_play below). A null image is a final pass whose bytes are counted
// and dropped.
void output_begin_pass(Context& cx, OutputMode mode, FILE* image);
void output_bytes(Context& cx, const uint8_t* bytes, size_t n);
// n-byte item repeated `copies` times (a DUP block), without a call per copy.
void output_repeated(Context& cx, int64_t copies, int n, const uint8_t* bytes);
// A warning that only the final pass prints, for the line being read.
void warn_final_pass(Context& cx, MessageId id, const char* text);
// A character of the EQU-text mode's echo, on the run's standard output (every pass prints it).
void output_echo(Context& cx, char c);
// Turns the echo off (a quiet run prints nothing but diagnostics).
void output_set_echo(Context& cx, bool on);
// The parser has read a line whole; line is the scanner's count, address the location counter
// after it. The listing gets the line's number in the source: the count plus the line ends
// echoed after a bare EQU, which the scanner does not count. Only a listing of the final pass
// (output/listing.h) uses it, so without one it costs a test per line.
void output_listed_line_end(Context& cx, int32_t line, int32_t address);
inline void output_line_end(Context& cx, int32_t line, int32_t address) {
    if (cx.output->output_listing_on) output_listed_line_end(cx, line, address);
}
// The final pass is listed (listing_start has been called).
void output_set_listing(Context& cx, bool on);

// While a tap is set, everything a pass puts out is also handed to it, in whatever mode: the
// parser notes what each line put out, so that later passes put out the same without reading
// the line again.
struct OutputTap {
    void (*bytes)(Context& cx, const uint8_t* bytes, size_t n);
    void (*repeated)(Context& cx, int64_t copies, int n, const uint8_t* bytes);
    void (*warning)(Context& cx, MessageId id, const char* text);
    void (*echo)(Context& cx, char c);
};
void output_set_tap(Context& cx, const OutputTap* tap);

// After a preparatory pass: it was recorded whole, and the record can be played.
bool output_recorded(Context& cx);
// Puts out the record as the final pass would: the bytes, the warnings at the positions they came
// at, then the echo.
void output_play(Context& cx);
// Hands what the final pass's sink still holds to the file and flushes it; a short write is
// fatal like any other.
void output_finish(Context& cx);
void output_release(Context& cx);
