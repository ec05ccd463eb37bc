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

#include "core/context.h"
#include "diag/diag.h"

// What one run's pass output keeps: the mode, the sink, the record of a pass.
struct OutputState {};

struct ImageFormat;

enum OutputMode : uint8_t {
    OUTPUT_DISCARD,  // a preparatory pass: count, put out nothing
    OUTPUT_RECORD,   // a preparatory pass that keeps what the final pass would put out
    OUTPUT_WRITE,    // the final pass: write the image, print the final-pass warnings
};

// Whether preparatory passes may be recorded at all; off, every final pass runs (the reference
// build of the differential check never plays a record).
void output_allow_replay(bool allowed);

// The format of the image (output/image_formats.h); null, or never set, is the flat image.
void output_set_format(Context& cx, const ImageFormat* format);

// image: the file the final pass writes, through a sink of the format; a final pass starts one
// (OUTPUT_WRITE, or output_play below).
void output_begin_pass(Context& cx, OutputMode mode, FILE* image);
void output_bytes(Context& cx, const uint8_t* bytes, size_t n);
// n-byte item repeated `copies` times (a DUP block), without a call per copy.
void output_repeated(Context& cx, int64_t copies, int n, const uint8_t* bytes);
// A warning that only the final pass prints, for the line being read.
void warn_final_pass(Context& cx, MessageId id, const char* text);
// A character of the EQU-text mode's echo on standard output (every pass prints it).
void output_echo(Context& cx, char c);
// Turns the echo off (a quiet run prints nothing but diagnostics).
void output_set_echo(Context& cx, bool on);
// The parser has read a line whole; line is the scanner's count, address the location counter
// after it. The listing gets the line's number in the source: the count plus the line ends
// echoed after a bare EQU, which the scanner does not count. Only a listing of the final pass
// (output/listing.h) uses it, so without one it costs a test per line.
extern bool output_listing_on;
void output_listed_line_end(Context& cx, int32_t line, int32_t address);
inline void output_line_end(Context& cx, int32_t line, int32_t address) {
    if (output_listing_on) output_listed_line_end(cx, line, address);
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
