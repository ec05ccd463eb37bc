// The listing of the final pass: a row for every source line with its number, the address of
// its first byte as labels see it, its position in the image, the bytes it put out (a repeated
// item as "count DUP (bytes)") and its text; the warnings of the line follow its row.
//
//      12  00007C05  00000005  B4 0E                     mov ah,0Eh
//      20  00007C30  00000030  480 DUP (00)              pad DB 510 - #pad DUP (0)
//        *** Warning: 8-bit constant out of range, boot.asm line 21
//
// The pass output feeds it, whichever way the final pass is produced.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/context.h"

// What one run's listing keeps: the current row and the source text it reads.
struct ListingState {
    FILE* out = nullptr;
    FILE* source = nullptr;
    int32_t next_line = 1;  // the number of the next source line to read
    bool source_ended = false;
    int64_t offset = 0;     // bytes of the image before the current row
    int64_t row_size = 0;   // bytes of the current row
    std::string row_bytes;  // the current row's bytes as listed
    std::vector<std::string> row_warnings;
};

// Starts the listing on `out`; `source` is the source file opened again, read for the text of
// each row (null: rows without text). Both stay the caller's. With `out` null nothing is printed:
// the rows then only give the library's line records (output/line_records.h) their places.
void listing_start(Context& cx, FILE* out, FILE* source);
void listing_bytes(Context& cx, const uint8_t* bytes, size_t n);
void listing_repeat(Context& cx, int64_t copies, int n, const uint8_t* item);
// The line has been read whole: its row is complete. line: its number in the source file, so
// lines passed without a line end of their own (the text of a bare EQU) get rows before it;
// address: the location counter after it.
void listing_line_end(Context& cx, int32_t line, int32_t address);
void listing_warning(Context& cx, const char* printed);
// Rows still to come from the rest of the text are not listed (the pass ended at .END or at
// the end of the input); a write failure is fatal.
void listing_finish(Context& cx);
