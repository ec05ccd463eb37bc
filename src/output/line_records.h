// The line records and symbol events of a final pass, for the library (include/quarl.h): the
// listing's rows (output/listing.h) hand over each line's address, position and size, the pass
// output its bytes, and the emission helpers say through Context::byte_role and
// Context::encoding_form (core/byte_roles.h) what each byte of an instruction is and which form
// was chosen. Only a final pass that parses every line is recorded: a walk of notes or a played
// record copies a line's bytes without its encoder, so the driver runs the final pass the
// reference way when records are wanted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"

// The records as the library hands them out (quarl_line, quarl_encoding, quarl_symbol in
// include/quarl.h, whose fields these name; library_data.cpp copies them over).
enum LineKind : uint8_t { LINE_EMPTY, LINE_INSTRUCTION, LINE_DATA };
enum SymbolKind : uint8_t { SYMBOL_LABEL, SYMBOL_DATA, SYMBOL_MACRO };

struct EncodingRecord {
    uint8_t prefixes[8];
    int prefix_count;
    uint8_t opcode[3];
    int opcode_size;
    bool has_modrm;
    uint8_t modrm;
    bool has_sib;
    uint8_t sib;
    int displacement_size;
    uint32_t displacement;
    int immediate_size;
    uint32_t immediate;
    int immediate2_size;
    uint32_t immediate2;
    uint16_t form;  // EncodingForm bits, FORM_DATA left out
};

struct LineRecord {
    int32_t line;
    LineKind kind;
    uint32_t address;
    uint32_t position;
    uint64_t size;
    uint8_t bytes[16];
    EncodingRecord encoding;
};

// A label or macro, as the driver gathers it after the passes (driver/symbol_records.h).
struct SymbolRecord {
    std::string name;
    SymbolKind kind = SYMBOL_LABEL;
    uint32_t value = 0, position = 0;
    bool has_text = false;
    std::string text;
    int32_t line = 0;
    std::vector<int32_t> uses;
    bool unresolved = false, moving = false;
};

struct RunRecords {
    bool want_lines = false;
    bool want_symbols = false;
    std::vector<LineRecord> lines;
    std::vector<SymbolRecord> symbols;

    // A definition or use of a label or macro (its table entry), on the line whose row ends next.
    struct SymbolEvent {
        const void* what;
        bool definition;
    };
    struct SymbolLine {
        const void* what;
        int32_t line;
        bool definition;
        bool on_data;  // the line is data: a label defined there is a data name
    };
    std::vector<SymbolLine> symbol_lines;

    // The row being gathered.
    LineRecord row{};
    int32_t last_line = 0;
    std::vector<SymbolEvent> row_events;
};

// The final pass starts recording into `r` (null: stops).
void records_begin(Context& cx, RunRecords* r);
// From the listing's rows: bytes of the current line, with the role Context::byte_role names;
// a repeated item; the line is complete, at `address` and image position `position`.
void records_bytes(Context& cx, const uint8_t* bytes, size_t n);
void records_repeat(Context& cx, int64_t copies, int n, const uint8_t* item);
void records_row(Context& cx, int32_t line, uint32_t address, uint64_t position, uint64_t size);
// A label or macro (its table entry) defined or used on the current line.
inline void records_symbol(Context& cx, const void* what, bool definition) {
    if (RunRecords* r = cx.records) r->row_events.push_back({what, definition});
}
